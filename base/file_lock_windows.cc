#include <windows.h>

#include "base/file_lock.h"
#include "base/files.h"

namespace murmuro {

struct FileLock::Handle {
  HANDLE h;
};

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

// The file goes with the last handle to it: each is opened delete-on-close.
FileLock::~FileLock() { CloseHandle(handle_->h); }

Result<std::unique_ptr<FileLock>> FileLock::tryTake(const std::filesystem::path& path) {
  HANDLE h = CreateFileW(
      systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A file whose last holder is closing it cannot be opened until it is
    // gone; a folder in its place cannot be opened at all.
    if (GetLastError() == ERROR_ACCESS_DENIED && !isFolder(path)) {
      return std::unique_ptr<FileLock>();
    }
    return lastSystemError("open " + path.string());
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return Error::other("not a regular file: " + path.string());
  }
  OVERLAPPED at = {};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      return std::unique_ptr<FileLock>();
    }
    SetLastError(code);
    return lastSystemError("lock " + path.string());
  }
  return std::unique_ptr<FileLock>(new FileLock(std::make_unique<Handle>(Handle{h})));
}

}  // namespace murmuro
