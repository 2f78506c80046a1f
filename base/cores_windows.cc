#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "base/cores.h"

namespace murmuro {

std::size_t coresAllowed() {
  const std::size_t machine = std::max(1u, std::thread::hardware_concurrency());
  DWORD_PTR process = 0, system = 0;
  // The mask covers one processor group; a process whose threads span
  // several gets zero, and may then use the machine.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
    return machine;
  return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
}

}  // namespace murmuro
