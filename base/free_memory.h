// Memory that the program has freed but the C library still holds.
#pragma once

namespace murmuro {

// Sets, once at start-up before other threads run, how the C library holds
// on to freed memory. Linux: glibc raises its threshold for mapping a large
// block on its own each time it frees one (up to 32 MiB), and with it the
// free space it leaves at the top of each thread's heap (twice that), which
// malloc_trim does not reach; after a long export every later one's large
// blocks stayed in the heaps, and six Word exports of 10,000 items left
// 100 MiB more resident than the first. A fixed threshold of 1 MiB keeps
// such blocks mapped on their own and returned as they are freed, at no
// measurable cost. Windows: nothing to do.
void keepFreeMemoryReturnable();

// Gives the whole pages of the heap's free memory back to the system. Linux:
// glibc keeps what is freed resident in the heap of the thread that made
// it, where only that heap's later allocations reuse it; this returns it
// (malloc_trim), at the cost of a walk over the heaps' free lists (a few
// milliseconds at 10,000 items). Windows: nothing to do, since the system
// heap decommits free ranges of a page or more itself.
void releaseFreeMemory();

}  // namespace murmuro
