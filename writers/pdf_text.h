// Text layer of the PDF writer: block styles, the conversion of UTF-8 text to
// WinAnsi bytes for the four standard Helvetica faces, the splitting of a
// block's runs into words, their measuring, and the greedy filling of lines.
//
// The PDF embeds no fonts, so every character must become a single byte of
// WinAnsiEncoding; characters outside it are substituted, dropped or shown
// as "?". All functions here are pure and read only constant tables, so they
// are safe to call from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace murmuro {

// One of the four faces a page uses. A segment stores the face's index into
// kPdfFaces; the page content names it by `resource`.
struct PdfFace {
  const char* resource;  // "F1" .. "F4"
  const char* baseFont;  // the standard font's name
  bool bold;             // which width table measures it
};
extern const std::array<PdfFace, 4> kPdfFaces;

// What a block kind looks like. Sizes and distances are in points.
struct PdfStyle {
  double size;
  double leading;  // height of one line
  double before;   // space above the block, dropped at the top of a page
  double after;    // space below the block
  double indent;   // left indentation
  bool bold;
  bool italic;
  double gray;    // fill grey of the text, 0 = black
  bool keepNext;  // keep on one page with the start of what follows
};

// The style of `block`; only its kind and, for list items, its indent count.
PdfStyle styleFor(const Block& block);

// One stretch of a word in one face.
struct PdfSeg {
  std::string text;  // WinAnsi bytes
  int font = 0;      // index into kPdfFaces
};

// A word: what lies between blanks. Neighbouring segments have different
// faces. A word never holds a blank from the source text, but may hold a
// 0x20 byte from a substitution or a 0xA0 no-break space.
struct PdfWord {
  std::vector<PdfSeg> segs;

  // The word's width in points at `size`.
  double width(double size) const;
};

// A line: words separated by one regular space each.
using PdfLine = std::vector<PdfWord>;

// The WinAnsi bytes for one code point: one byte for the characters the
// encoding holds, a plain replacement such as "->" for a few common symbols,
// nothing for invisible characters, control codes and emoji, and "?" for the
// rest.
std::string toWinAnsi(char32_t cp);

// The face index for a run's styling: 0 plain, 1 bold, 2 italic, 3 both.
int runFont(bool bold, bool italic);

// The width of `bytes` in `face`, in thousandths of the font size.
int textWidth(int face, std::string_view bytes);

// The words of a block's runs. `bold` and `italic` are the block style's,
// added to every run's own. A word can span runs: text with no blank between
// a bold and a plain run is one word of two segments.
std::vector<PdfWord> splitWords(const std::vector<Run>& runs, bool bold,
                                bool italic);

// Cuts a word wider than `avail` points into pieces at any byte, without a
// hyphen. Every piece fits, except a single byte that alone is wider.
std::vector<PdfWord> breakLong(const std::vector<PdfSeg>& segs, double avail,
                               double size);

// Fills lines greedily, breaking only when a word would make the line wider
// than `avail`; words wider than a whole line are cut with breakLong. Always
// returns at least one line: a block without words makes one empty line.
std::vector<PdfLine> fillLines(const std::vector<PdfWord>& words, double avail,
                               double size);

}  // namespace murmuro
