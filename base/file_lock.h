// An exclusive lock on a lock file that one process holds until it lets go
// or ends, however it ends: the system releases it then (POSIX: flock;
// Windows: LockFileEx). A lock file that a dead process left behind is
// therefore free, and means nothing.
#pragma once

#include <filesystem>
#include <memory>

#include "base/error.h"

namespace murmuro {

class FileLock {
 public:
  // Tries once to take the lock of `path`, creating the file (owner-only
  // where the platform has permission bits). Null when another process, or
  // another FileLock of this one, holds it. An error when the file cannot
  // be made or locked, such as when a folder is in its place.
  static Result<std::unique_ptr<FileLock>> tryTake(const std::filesystem::path& path);

  // Removes the lock file and lets go of the lock.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  struct Handle;
  explicit FileLock(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace murmuro
