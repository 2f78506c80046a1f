#include <sched.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/cores.h"

namespace murmuro {
namespace {

// A process started under `taskset -c 0,1` may use two cores however many
// the machine has. The mask is narrowed on a thread of its own, which the
// rest of the tests never run on.
TEST(CoresAllowed, AreThoseOfTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) allowed.push_back(cpu);
  }
  EXPECT_EQ(coresAllowed(), allowed.size());
  for (std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
    if (wanted > allowed.size()) break;
    std::size_t seen = 0;
    std::thread([&] {
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t k = 0; k < wanted; ++k) CPU_SET(allowed[allowed.size() - 1 - k], &narrow);
      ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
      seen = coresAllowed();
    }).join();
    EXPECT_EQ(seen, wanted);
  }
}

}  // namespace
}  // namespace murmuro
