#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_lock.h"
#include "base/files.h"

namespace murmuro {

struct FileLock::Handle {
  int fd;
  std::filesystem::path path;
};

FileLock::FileLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

FileLock::~FileLock() {
  // Removed while still locked, so that no other process locks this file
  // after it and takes it for the one at the name.
  ::unlink(handle_->path.c_str());
  ::close(handle_->fd);
}

Result<std::unique_ptr<FileLock>> FileLock::tryTake(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in its place cannot hold the open.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemError("open " + path.string());
  struct stat held;
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    ::close(fd);
    return Error::other("not a regular file: " + path.string());
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return std::unique_ptr<FileLock>();
    errno = code;
    return lastSystemError("flock " + path.string());
  }
  // The holder before may have removed the file between the open and the
  // lock: this lock is then on a file that no one else finds.
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
      named.st_dev != held.st_dev) {
    ::close(fd);
    return std::unique_ptr<FileLock>();
  }
  return std::unique_ptr<FileLock>(new FileLock(std::make_unique<Handle>(Handle{fd, path})));
}

}  // namespace murmuro
