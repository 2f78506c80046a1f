// The lines of a document's blocks, made ahead of their placing. A block's
// lines depend on the block and its style alone, never on where it lands,
// so pool workers shape and break the blocks a little ahead of the one
// being placed while the placing goes on, serially and in order, on its
// own thread. Only a window of blocks ahead is made, so the lines held do
// not grow with the document; a block's lines are made once, whoever asks
// for them first (the placing of the block before it, to keep a heading
// with what follows, or its own). Lines are shared: the pages that draw
// them keep them until they are written, and then give their storage back
// for the lines of blocks to come, so that a block's vectors are mostly
// reused rather than allocated on one thread and freed on another.
//
// A worker shapes with a FontSource of its own, whose faces are numbered
// in the order it met them; the lines it makes are renumbered to the
// document's FontSource before they are placed, so the bytes written do
// not depend on which thread made which block.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/free_list.h"
#include "base/mutex.h"
#include "fonts/font_source.h"
#include "writers/pdf_text.h"

namespace murmuro {

// What placing a block needs of its text.
struct PdfBlockLines {
  PdfLines lines;
  // What the lines draw, line after line in the order drawn, pointing into
  // `lines`; line k's items end at lineEnds[k].
  std::vector<PdfLineItem> items;
  std::vector<std::size_t> lineEnds;
  bool rtl = false;  // a right-to-left paragraph
  // The height from the highest ascent to the lowest descent of the
  // installed faces the lines use, in thousandths of the size.
  int faceHeight = 0;
  int missing = 0;                 // characters no installed font has
  std::vector<PdfFacePick> picks;  // the faces the lines use
};

class PdfLinesAhead {
 public:
  // make(i, fonts, words, lines) makes block i's lines with `fonts` into
  // `lines`, which may hold another block's (their storage is there to be
  // reused), with `words` as the room for the words before they are placed
  // in lines, kept by the thread; it runs on the placing thread with `own`,
  // the document's FontSource, and on workers with theirs.
  using Make = std::function<void(std::size_t block, FontSource& fonts, PdfText& words,
                                  PdfBlockLines& lines)>;

  PdfLinesAhead(std::size_t blocks, FontSource& own, Make make);
  ~PdfLinesAhead();

  // Block i's lines with the document's face numbers, made now unless they
  // were made ahead; from the placing thread, for a block not yet placed.
  std::shared_ptr<const PdfBlockLines> at(std::size_t i);

  // Block i is placed and the window lets its lines go; blocks are placed
  // in order. Returns whether workers should be woken: the window has room
  // for several blocks again.
  bool placed(std::size_t i);

  // From now on makeAhead makes lines.
  void startAhead();

  // On pool worker `worker` (from 0, below workerCount()): makes the lines
  // of the next few blocks ahead that nobody makes yet; false when there is
  // none within the window.
  bool makeAhead(std::size_t worker);

  // The fonts the document's FontSource and the workers' passed over
  // as broken, each once, in the order of their names; asked once the
  // workers are done.
  std::vector<std::string> damagedFonts() const;

 private:
  // A block's place in the window. Blocks are taken by moving next_ past
  // them, without a lock; whoever takes one fills its slot and marks it
  // made, and nobody else touches the slot until the window has moved past
  // the block. The lock is only for waiting until a block is made.
  struct Slot {
    std::atomic<bool> made{false};
    bool foreign = false;  // made with a worker's FontSource
    std::shared_ptr<PdfBlockLines> lines;
  };
  Slot& slotOf(std::size_t i) { return slots_[i % slotCount_]; }
  // Block i's lines, made with `fonts` and `words` in storage let go of, if
  // any.
  std::shared_ptr<PdfBlockLines> makeLines(std::size_t i, FontSource& fonts, PdfText& words);
  // Takes the next block nobody makes, if it lies below `end`, and up to
  // count - 1 more after it below `end`: the first and the end of those
  // taken.
  struct Taken {
    std::size_t first, end;
  };
  std::optional<Taken> take(std::size_t end, std::size_t count = 1);
  void markMade(Slot& slot, std::shared_ptr<PdfBlockLines> lines, bool foreign);
  void waitUntilMade(Slot& slot);

  const std::size_t blocks_;
  FontSource& own_;
  const Make make_;
  // Lines the pages have let go of, for blocks to come; shared with every
  // holder of lines, which may outlive this.
  std::shared_ptr<FreeList<PdfBlockLines>> spares_;
  std::vector<std::unique_ptr<FontSource>> workerFonts_;  // per worker, made when needed
  PdfText ownWords_;                                      // the placing thread's room for words
  std::vector<PdfText> workerWords_;                      // each worker's
  // Block i in slots_[i % slotCount_] while in the window: two slots for
  // the placing thread alone, a window for the workers from startAhead() on.
  std::size_t slotCount_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t placedEnd_ = 0;          // the first block not placed, on the placing thread
  std::atomic<std::size_t> first_{0};  // the same as workers know it, a few blocks behind
  std::atomic<std::size_t> next_{0};   // the first block nobody makes
  std::atomic<bool> ahead_{false};
  std::atomic<bool> placingWaits_{false};
  Mutex mu_;
  CondVar made_;
};

}  // namespace murmuro
