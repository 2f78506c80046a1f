/*
 * Fills a string from getrandom, looping because a call may give fewer bytes than asked or be
 * interrupted by a signal before any.
 */
#include <sys/random.h>

#include <cerrno>

#include "base/files.h"
#include "base/random.h"

namespace murmuro {

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t filled = 0;
  while (filled < n) {
    ssize_t got = ::getrandom(out.data() + filled, n - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastSystemError("getrandom");
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

}  // namespace murmuro
