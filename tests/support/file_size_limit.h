// Runs code under a small file-size limit, so that a write past it fails
// part-way as it would on a full disk. Only where the system has resource
// limits: MURMURO_HAVE_RLIMIT is defined then. The limit is the process's,
// so a test using it must not run beside other writing threads.
#pragma once

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>

#include <csignal>

#define MURMURO_HAVE_RLIMIT 1

namespace murmuro::test {

// Calls `f` with the file-size limit lowered to `bytes`, puts the limit
// back and returns what `f` returned. SIGXFSZ is ignored, so that a write
// over the limit fails instead of ending the process.
template <class F>
auto withFileSizeLimit(rlim_t bytes, F&& f) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  auto result = f();
  setrlimit(RLIMIT_FSIZE, &saved);
  return result;
}

}  // namespace murmuro::test
#endif
