/*
 * Takes an exclusive flock without waiting and leaves its descriptor open to keep it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/instance_lock.h"

namespace murmuro {

Result<bool> takeInstanceLock(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemError("opening the instance lock");
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // fd stays open for the run
  // Saved because close may change errno, which the test and the message below need.
  int err = errno;
  close(fd);
  if (err == EWOULDBLOCK) return false;
  errno = err;
  return lastSystemError("taking the instance lock");
}

}  // namespace murmuro
