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

// Blocks a worker takes at once, so that they contend for the next block
// a few times less often: half an item's blocks.
constexpr std::size_t kBlocksTaken = 4;

// Lines whose storage holds more bytes than this go back to the system
// rather than wait for another block: a long transcript's would stay.
constexpr std::size_t kSpareBytes = 16 << 10;

// The bytes `lines` holds in its vectors, roughly.
std::size_t storageOf(const PdfBlockLines& lines) {
  const PdfText& text = lines.lines.text;
  return text.bytes.capacity() + text.glyphs.capacity() * sizeof(PdfGlyph) +
         text.segs.capacity() * sizeof(PdfSeg) + text.words.capacity() * sizeof(PdfWord) +
         lines.items.capacity() * sizeof(PdfLineItem) +
         lines.lineEnds.capacity() * sizeof(std::size_t);
}

// Gives the segments of `lines`, drawn with faces of another FontSource,
// the numbers `fonts` has for the same faces.
void renumberFaces(PdfBlockLines& made, FontSource& fonts) {
  std::vector<int> ours;  // by the other FontSource's number
  bool same = true;
  for (const PdfFacePick& p : made.picks) {
    if (static_cast<std::size_t>(p.face) >= ours.size()) ours.resize(p.face + 1, -1);
    ours[p.face] =
        p.family != nullptr ? fonts.faceNamed(p.family, p.bold) : fonts.faceFor(p.cp, p.bold);
    same = same && ours[p.face] == p.face;
  }
  // Most blocks use no installed face, or have the same numbers.
  if (same) return;
  for (PdfSeg& seg : made.lines.text.segs) {
    if (seg.face >= 0) seg.face = ours[seg.face];
  }
  for (PdfFacePick& p : made.picks) p.face = ours[p.face];
}

}  // namespace

PdfLinesAhead::PdfLinesAhead(std::size_t blocks, FontSource& own, Make make)
    : blocks_(blocks),
      own_(own),
      make_(std::move(make)),
      spares_(std::make_shared<FreeList<PdfBlockLines>>()),
      slotCount_(std::max<std::size_t>(1, std::min(blocks, kBlocksAlone))),
      slots_(std::make_unique<Slot[]>(slotCount_)) {}

PdfLinesAhead::~PdfLinesAhead() = default;

std::shared_ptr<PdfBlockLines> PdfLinesAhead::makeLines(std::size_t i, FontSource& fonts,
                                                        PdfText& words) {
  std::unique_ptr<PdfBlockLines> lines = spares_->take();
  make_(i, fonts, words, *lines);
  return std::shared_ptr<PdfBlockLines>(lines.release(), [spares = spares_](PdfBlockLines* spent) {
    std::unique_ptr<PdfBlockLines> owned(spent);
    if (storageOf(*owned) <= kSpareBytes) spares->give(std::move(owned));
  });
}

std::optional<PdfLinesAhead::Taken> PdfLinesAhead::take(std::size_t end, std::size_t count) {
  std::size_t k = next_.load();
  while (k < end) {
    const std::size_t last = std::min(end, k + count);
    if (next_.compare_exchange_weak(k, last)) return Taken{k, last};
  }
  return std::nullopt;
}

void PdfLinesAhead::markMade(Slot& slot, std::shared_ptr<PdfBlockLines> lines, bool foreign) {
  slot.lines = std::move(lines);
  slot.foreign = foreign;
  slot.made.store(true);
  // The placing thread sets placingWaits_ before it looks at `made`, and
  // this thread looks at it after setting `made`: one of the two sees the
  // other's store, so a wait never misses its block.
  if (placingWaits_.load()) {
    MutexLock lock(mu_);
    made_.notifyAll();
  }
}

void PdfLinesAhead::waitUntilMade(Slot& slot) {
  if (slot.made.load(std::memory_order_acquire)) return;
  MutexLock lock(mu_);
  placingWaits_.store(true);
  while (!slot.made.load()) made_.wait(mu_);
  placingWaits_.store(false);
}

std::shared_ptr<const PdfBlockLines> PdfLinesAhead::at(std::size_t i) {
  Slot& slot = slotOf(i);
  // What nobody makes yet, up to i (the rules before it, which have no
  // lines but were not asked for), this thread makes at once.
  while (const std::optional<Taken> k = take(i + 1)) {
    markMade(slotOf(k->first), makeLines(k->first, own_, ownWords_), false);
  }
  waitUntilMade(slot);
  if (slot.foreign) {
    slot.foreign = false;
    renumberFaces(*slot.lines, own_);
  }
  return slot.lines;
}

bool PdfLinesAhead::placed(std::size_t i) {
  Slot& slot = slotOf(i);
  placedEnd_ = i + 1;
  // A block placed without its lines (a rule) may be made by a worker, which
  // must be done with the slot before another block takes it, or by nobody
  // yet, and then by nobody.
  if (!take(i + 1)) waitUntilMade(slot);
  slot.lines.reset();  // the pages that draw them hold them
  slot.foreign = false;
  slot.made.store(false, std::memory_order_relaxed);
  // Workers learn of placed blocks a few at a time, and wait while the
  // window is full; they are woken only when half of it is free again.
  if ((i + 1) % kBlocksPublished != 0 && i + 1 != blocks_) return false;
  const std::size_t next = next_.load();
  const auto room = [&](std::size_t first) {
    return static_cast<long long>(first + slotCount_) - static_cast<long long>(next);
  };
  const long long half = static_cast<long long>(slotCount_ / 2);
  const bool wasShort = room(first_.load(std::memory_order_relaxed)) < half;
  first_.store(i + 1, std::memory_order_release);
  return ahead_.load(std::memory_order_relaxed) && next < blocks_ && wasShort &&
         room(i + 1) >= half;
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
  workerWords_.resize(workers);
  // No worker runs yet: the blocks taken so far were made here.
  for (std::size_t i = placedEnd_; i < next_.load(); ++i) {
    Slot& from = slotOf(i);
    Slot& to = window[i % count];
    to.made.store(from.made.load(std::memory_order_relaxed), std::memory_order_relaxed);
    to.foreign = from.foreign;
    to.lines = std::move(from.lines);
  }
  slots_ = std::move(window);
  slotCount_ = count;
  first_.store(placedEnd_);
  ahead_.store(true, std::memory_order_release);
}

bool PdfLinesAhead::makeAhead(std::size_t worker) {
  if (!ahead_.load(std::memory_order_acquire)) return false;
  const std::optional<Taken> taken =
      take(std::min(blocks_, first_.load(std::memory_order_acquire) + slotCount_), kBlocksTaken);
  if (!taken) return false;
  std::unique_ptr<FontSource>& fonts = workerFonts_[worker];
  if (fonts == nullptr) fonts = std::make_unique<FontSource>();
  for (std::size_t i = taken->first; i < taken->end; ++i) {
    markMade(slotOf(i), makeLines(i, *fonts, workerWords_[worker]), true);
  }
  return true;
}

std::vector<std::string> PdfLinesAhead::damagedFonts() const {
  std::vector<std::string> all = own_.damagedFonts();
  for (const std::unique_ptr<FontSource>& fonts : workerFonts_) {
    if (fonts == nullptr) continue;
    const std::vector<std::string> more = fonts->damagedFonts();
    all.insert(all.end(), more.begin(), more.end());
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

}  // namespace murmuro
