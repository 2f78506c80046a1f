#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/cores.h"

namespace murmuro {

std::size_t coresAllowed() {
  const std::size_t machine = std::max(1u, std::thread::hardware_concurrency());
  // The fixed cpu_set_t holds 1,024 cores, and the call fails where the
  // kernel counts more; a larger set is tried then.
  for (int possible = 1024; possible <= (1 << 16); possible *= 2) {
    cpu_set_t* set = CPU_ALLOC(possible);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(possible);
    // The calling thread's mask: a process started under taskset gives it
    // to every thread it starts.
    const bool asked = sched_getaffinity(0, size, set) == 0;
    const int failure = errno;
    const std::size_t count = asked ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (asked) return std::max<std::size_t>(1, count);
    if (failure != EINVAL) break;
  }
  return machine;
}

}  // namespace murmuro
