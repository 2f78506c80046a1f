// How many of the machine's cores this process may run on.
#pragma once

#include <cstddef>

namespace murmuro {

// The cores the process may be scheduled on, asked of the system each time:
// those of its CPU affinity where one is set (Linux: `taskset`, a container's
// cpuset; Windows: `start /affinity`, a job), else every core the machine
// has; at least one. A pool sized by the machine alone would start threads
// that only take turns on the few cores it was given.
std::size_t coresAllowed();

}  // namespace murmuro
