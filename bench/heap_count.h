// Heap accounting for benchmarks. Linking heap_count.cc into a program
// replaces the global operator new and delete so that every allocation
// carries its size in front of it; the live total and its peak can then be
// read around each phase of the work. The counters are atomic, so threads
// may allocate freely, but phases are meant to be started and read from one
// thread.
#pragma once

#include <cstddef>

namespace murmuro::bench {

// Bytes allocated with operator new and not yet freed.
std::size_t liveHeapBytes();

// Resets the peak to what is live now, so that a phase reports its own, and
// returns that live figure as the phase's base.
std::size_t startHeapPhase();

// The highest live total since the last startHeapPhase, less `base`.
std::size_t heapPeakAbove(std::size_t base);

}  // namespace murmuro::bench
