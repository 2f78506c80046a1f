// Memory that the program has freed but the C library still holds.
#pragma once

namespace murmuro {

// Gives the whole pages of the heap's free memory back to the system. Linux:
// glibc keeps what is freed resident in the heap of the thread that made
// it, where only that heap's later allocations reuse it; this returns it
// (malloc_trim), at the cost of a walk over the heaps' free lists. Windows:
// nothing to do, since the heap decommits large free ranges itself.
void releaseFreeMemory();

}  // namespace murmuro
