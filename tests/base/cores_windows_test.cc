#include <windows.h>

#include <gtest/gtest.h>

#include <bit>

#include "base/cores.h"

namespace murmuro {
namespace {

std::size_t bitsOf(DWORD_PTR mask) {
  return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(mask)));
}

// A process started with `start /affinity 3` may use two cores however many
// the machine has. The process's mask is narrowed for the test and put back.
TEST(CoresAllowed, AreThoseOfTheAffinityMask) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_EQ(coresAllowed(), bitsOf(process));
  DWORD_PTR narrow = 0, left = process;
  for (std::size_t wanted = 1; wanted <= 2 && left != 0; ++wanted) {
    narrow |= left & (~left + 1);  // the lowest core not yet taken
    left &= left - 1;
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), narrow));
    const std::size_t seen = coresAllowed();
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
    EXPECT_EQ(seen, wanted);
  }
}

}  // namespace
}  // namespace murmuro
