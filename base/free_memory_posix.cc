#include <malloc.h>

#include "base/free_memory.h"

namespace murmuro {

void releaseFreeMemory() { (void)malloc_trim(0); }  // says only whether any was returned

}  // namespace murmuro
