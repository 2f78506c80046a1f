/*
 * On Windows both calls do nothing, so callers need no platform check.
 */
#include "base/free_memory.h"

namespace murmuro {

void keepFreeMemoryReturnable() {}

void releaseFreeMemory() {}

}  // namespace murmuro
