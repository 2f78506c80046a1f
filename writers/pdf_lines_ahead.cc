#include "writers/pdf_lines_ahead.h"

#include <algorithm>
#include <utility>

#include "base/parallel.h"

namespace murmuro {
namespace {

// Blocks held at once on the placing thread alone: the one placed and the
// one after it, for keepWithNext.
constexpr std::size_t kBlocksAlone = 2;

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
    : blocks_(blocks), own_(own), make_(std::move(make)), slots_(std::min(blocks, kBlocksAlone)) {}

PdfLinesAhead::~PdfLinesAhead() = default;

std::shared_ptr<const PdfBlockLines> PdfLinesAhead::at(std::size_t i) {
  MutexLock lock(mu_);
  // What nobody makes yet, up to i (the rules before it, which have no
  // lines but were not asked for), this thread makes at once.
  while (next_ <= i) {
    const std::size_t k = next_++;
    Slot& slot = slotOf(k);
    slot.state = State::kMaking;
    lock.unlock();
    auto lines = std::make_shared<PdfBlockLines>(make_(k, own_));
    lock.lock();
    slot.lines = std::move(lines);
    slot.state = State::kMade;
  }
  Slot& slot = slotOf(i);
  while (slot.state != State::kMade) made_.wait(mu_);
  if (slot.foreign) {
    slot.foreign = false;
    lock.unlock();
    renumberFaces(*slot.lines, own_);
  }
  return slot.lines;
}

bool PdfLinesAhead::placed(std::size_t i) {
  Slot& slot = slotOf(i);
  std::shared_ptr<PdfBlockLines> done;  // let go after the lock, unless a worker takes it
  MutexLock lock(mu_);
  // A block placed without its lines (a rule) may still be made by a
  // worker, which must be done with the slot before another block takes it.
  while (slot.state == State::kMaking) made_.wait(mu_);
  // Workers free the lines they made, off the placing thread; no more
  // than a window's worth wait for them, as none may run beside it.
  if (ahead_ && spent_.size() < slots_.size()) {
    spent_.push_back(std::move(slot.lines));
  } else {
    done = std::move(slot.lines);
  }
  slot = Slot{};
  first_ = i + 1;
  next_ = std::max(next_, first_);
  // Workers wait while the window is full and are woken only when half of
  // it is free again, not for every block placed.
  return ahead_ && next_ < blocks_ && next_ - first_ == slots_.size() / 2;
}

void PdfLinesAhead::startAhead() {
  // Blocks made ahead at most: several for every worker, since the placing
  // thread wakes workers each time half the window is free and waking them
  // often costs it more than the lines of a few hundred blocks take to
  // hold (a window of two a worker made a 1,000-item export 20% slower).
  const std::size_t workers = workerCount();
  std::vector<Slot> window(std::min(blocks_, 8 * workers + 2));
  workerFonts_.resize(workers);
  MutexLock lock(mu_);
  for (std::size_t i = first_; i < next_; ++i) window[i % window.size()] = std::move(slotOf(i));
  slots_ = std::move(window);
  ahead_ = true;
}

bool PdfLinesAhead::makeAhead(std::size_t worker) {
  std::vector<std::shared_ptr<PdfBlockLines>> spent;  // freed outside the lock
  MutexLock lock(mu_);
  spent.swap(spent_);
  if (!ahead_ || next_ >= blocks_ || next_ >= first_ + slots_.size()) {
    lock.unlock();
    return !spent.empty();
  }
  const std::size_t i = next_++;
  Slot& slot = slotOf(i);
  slot.state = State::kMaking;
  lock.unlock();
  spent.clear();
  std::unique_ptr<FontSource>& fonts = workerFonts_[worker];
  if (fonts == nullptr) fonts = std::make_unique<FontSource>();
  auto lines = std::make_shared<PdfBlockLines>(make_(i, *fonts));
  lock.lock();
  slot.lines = std::move(lines);
  slot.foreign = true;
  slot.state = State::kMade;
  made_.notifyOne();
  return true;
}

}  // namespace murmuro
