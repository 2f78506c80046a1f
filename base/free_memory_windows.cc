#include "base/free_memory.h"

namespace murmuro {

void releaseFreeMemory() {}

}  // namespace murmuro
