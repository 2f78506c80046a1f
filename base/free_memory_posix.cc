#include <malloc.h>

#include "base/free_memory.h"

namespace murmuro {

void keepFreeMemoryReturnable() { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); }  // 0 only if refused

void releaseFreeMemory() { (void)malloc_trim(0); }  // says only whether any was returned

}  // namespace murmuro
