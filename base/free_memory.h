// Memory that the program has freed but the C library still holds.
#pragma once

namespace murmuro {

// Gives the whole pages of the heap's free memory back to the system. Linux:
// glibc keeps what is freed resident in the heap of the thread that made
// it, where only that heap's later allocations reuse it; this returns it
// (malloc_trim), at the cost of a walk over the heaps' free lists (a few
// milliseconds at 10,000 items). Windows: nothing to do, since the system
// heap decommits free ranges of a page or more itself.
void releaseFreeMemory();

}  // namespace murmuro
