#include "writers/pdf_lines_ahead.h"

#include <algorithm>
#include <utility>

#include "base/parallel.h"

namespace murmuro {
namespace {

// Blocks held at once on the placing thread alone: the one placed and the
// one after it, for keepWithNext.
constexpr std::size_t kBlocksAlone = 2;

// Blocks placed before the workers are told.
constexpr std::size_t kBlocksPublished = 8;

// Gives the segments of `lines`, drawn with faces of another FontSource,
// the numbers `fonts` has for the same faces.
void renumberFaces(PdfBlockLines& made, FontSource& fonts) {
  std::vector<int> ours;  // by the other FontSource's number
  bool same = true;
  for (const PdfFacePick& p : made.picks) {
    if (static_cast<std::size_t>(p.face) >= ours.size()) ours.resize(p.face + 1, -1);
    ours[p.face] = fonts.faceFor(p.cp, p.bold);
    same = same && ours[p.face] == p.face;
  }
  // Most blocks use no installed face, or have the same numbers.
  if (same) return;
  for (PdfLine& line : made.lines) {
    for (PdfWord& word : line) {
      for (PdfSeg& seg : word.segs) {
        if (seg.face >= 0) seg.face = ours[seg.face];
      }
    }
  }
  for (PdfFacePick& p : made.picks) p.face = ours[p.face];
}

}  // namespace

PdfLinesAhead::PdfLinesAhead(std::size_t blocks, FontSource& own, Make make)
    : blocks_(blocks),
      own_(own),
      make_(std::move(make)),
      slots_(std::make_unique<Slot[]>(std::max<std::size_t>(1, std::min(blocks, kBlocksAlone)))),
      slotCount_(std::max<std::size_t>(1, std::min(blocks, kBlocksAlone))) {}

PdfLinesAhead::~PdfLinesAhead() = default;

std::shared_ptr<const PdfBlockLines> PdfLinesAhead::at(std::size_t i) {
  Slot& slot = slotOf(i);
  if (slot.state.load(std::memory_order_acquire) != State::kMade) {
    MutexLock lock(mu_);
    // What nobody makes yet, up to i (the rules before it, which have no
    // lines but were not asked for), this thread makes at once.
    while (next_ <= i) {
      const std::size_t k = next_++;
      Slot& mine = slotOf(k);
      mine.state.store(State::kMaking, std::memory_order_relaxed);
      lock.unlock();
      auto lines = std::make_shared<PdfBlockLines>(make_(k, own_));
      lock.lock();
      mine.lines = std::move(lines);
      mine.state.store(State::kMade, std::memory_order_release);
    }
    placingWaits_ = true;
    while (slot.state.load(std::memory_order_acquire) != State::kMade) made_.wait(mu_);
    placingWaits_ = false;
  }
  if (slot.foreign) {
    slot.foreign = false;
    renumberFaces(*slot.lines, own_);
  }
  return slot.lines;
}

bool PdfLinesAhead::placed(std::size_t i) {
  Slot& slot = slotOf(i);
  placedEnd_ = i + 1;
  if (slot.state.load(std::memory_order_acquire) == State::kMade) {
    slot.lines.reset();  // the pages that draw them hold them
    slot.foreign = false;
    slot.state.store(State::kWaiting, std::memory_order_relaxed);
    // Workers learn of placed blocks a few at a time: the lock is taken
    // for every few blocks, not for each.
    if ((i + 1) % kBlocksPublished != 0 && i + 1 != blocks_) return false;
    MutexLock lock(mu_);
    return publish(i + 1);
  }
  MutexLock lock(mu_);
  // A block placed without its lines (a rule) may be made by a worker, which
  // must be done with the slot before another block takes it, or by nobody
  // yet, and then by nobody.
  placingWaits_ = true;
  while (slot.state.load(std::memory_order_acquire) == State::kMaking) made_.wait(mu_);
  placingWaits_ = false;
  next_ = std::max(next_, i + 1);
  slot.lines.reset();
  slot.foreign = false;
  slot.state.store(State::kWaiting, std::memory_order_relaxed);
  return publish(i + 1);
}

bool PdfLinesAhead::publish(std::size_t first) {
  // Workers wait while the window is full and are woken only when half of
  // it is free again, not for every block placed.
  const auto room = [&] {
    return static_cast<long long>(first_ + slotCount_) - static_cast<long long>(next_);
  };
  const long long half = static_cast<long long>(slotCount_ / 2);
  const bool wasShort = room() < half;
  first_ = first;
  return ahead_ && next_ < blocks_ && wasShort && room() >= half;
}

void PdfLinesAhead::startAhead() {
  // Blocks made ahead at most: several for every worker, since the placing
  // thread wakes workers each time half the window is free and waking them
  // often costs it more than the lines of a few hundred blocks take to
  // hold (a window of two a worker made a 1,000-item export 20% slower;
  // one of eight, with pages written on the pool, left the placing
  // waiting for lines).
  const std::size_t workers = workerCount();
  const std::size_t count = std::max<std::size_t>(1, std::min(blocks_, 16 * workers + 2));
  auto window = std::make_unique<Slot[]>(count);
  workerFonts_.resize(workers);
  MutexLock lock(mu_);
  first_ = placedEnd_;
  for (std::size_t i = first_; i < next_; ++i) {
    Slot& from = slotOf(i);
    Slot& to = window[i % count];
    to.state.store(from.state.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.foreign = from.foreign;
    to.lines = std::move(from.lines);
  }
  slots_ = std::move(window);
  slotCount_ = count;
  ahead_ = true;
}

bool PdfLinesAhead::makeAhead(std::size_t worker) {
  MutexLock lock(mu_);
  if (!ahead_ || next_ >= blocks_ || next_ >= first_ + slotCount_) return false;
  const std::size_t i = next_++;
  Slot& slot = slotOf(i);
  slot.state.store(State::kMaking, std::memory_order_relaxed);
  lock.unlock();
  std::unique_ptr<FontSource>& fonts = workerFonts_[worker];
  if (fonts == nullptr) fonts = std::make_unique<FontSource>();
  auto lines = std::make_shared<PdfBlockLines>(make_(i, *fonts));
  lock.lock();
  slot.lines = std::move(lines);
  slot.foreign = true;
  slot.state.store(State::kMade, std::memory_order_release);
  if (placingWaits_) made_.notifyOne();
  return true;
}

}  // namespace murmuro
