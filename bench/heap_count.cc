/*
 * Stores each allocation's size in a header before the block, so that delete can subtract the same
 * amount from the live total; new also raises the peak.
 */
#include "bench/heap_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};
// A full alignment unit, so the address past the header stays aligned for ordinary types.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  const std::size_t now = liveBytes += n;
  std::size_t peak = peakBytes;
  // A failed exchange reloads peak, so the loop ends once another thread has stored one at least
  // as high.
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p + kHeader;
}
void operator delete(void* q) noexcept {
  if (q == nullptr) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  liveBytes -= *reinterpret_cast<std::size_t*>(p);
  std::free(p);
}
void operator delete(void* q, std::size_t) noexcept { operator delete(q); }

namespace murmuro::bench {

std::size_t liveHeapBytes() { return liveBytes; }

std::size_t startHeapPhase() {
  peakBytes = liveBytes.load();
  return peakBytes;
}

std::size_t heapPeakAbove(std::size_t base) { return peakBytes - base; }

}  // namespace murmuro::bench
