// Text layer of the PDF writer: block styles, the conversion of UTF-8 text to
// WinAnsi bytes for the four standard Helvetica faces, the splitting of a
// block's runs into words, their measuring, and the greedy filling of lines.
//
// Characters WinAnsiEncoding holds are set in the standard Helvetica faces,
// measured with their built-in widths. Every other character is drawn with
// an installed font that has it: text is normalised to NFC, runs of one
// face and one bidi level are shaped, and the glyphs with their shaped
// advances go into the word. A few symbols no installed font has read as a
// plain look-alike ("->"), any other such character becomes a placeholder
// box. Text without spaces (CJK, Thai) is cut into pieces at its
// line-break opportunities. The functions
// read constant tables and the FontSource they are given, so they are safe
// to call from any thread with a FontSource of that thread's own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "fonts/font_source.h"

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

// A glyph of an installed face. Lengths in thousandths of the font size.
struct PdfGlyph {
  std::uint16_t id = 0;
  double advance = 0;  // the shaped advance
  // The font's own advance less the shaped one, which the page content
  // makes up for where it is large enough to see.
  double correction = 0;
  double dx = 0, dy = 0;
  // The characters the glyph gives back when text is copied: a cluster's
  // text on one of its glyphs, nothing on the others. Reversed at odd bidi
  // levels, as readers reverse what they read there.
  std::u32string text;
  // Where the glyph's cluster starts in the shaped run: glyphs of one
  // cluster are neighbours and are never parted.
  std::uint32_t cluster = 0;
  // On the first glyph drawn of a cluster whose glyphs, read one by one,
  // would not give back its text in logical order (a vowel sign drawn before
  // its consonant, one glyph for a conjunct's parts): that text, for the
  // page to give with the glyphs. Empty otherwise.
  std::u32string clusterText;
};

// What a segment is drawn with.
inline constexpr int kHelvetica = -1;    // its bytes in the face `font`
inline constexpr int kPlaceholder = -2;  // empty boxes
// The width of a placeholder box, in thousandths of the font size.
inline constexpr int kBoxWidth = 600;

// One stretch of a word in one face at one bidi level. What it draws lies
// in the PdfText that holds it, so that a block's words take a few
// allocations in all rather than a few each.
struct PdfSeg {
  // Its WinAnsi bytes in PdfText::bytes (kHelvetica), its glyphs in
  // PdfText::glyphs (a FontSource face, in visual order), or end - begin
  // boxes (kPlaceholder).
  std::uint32_t begin = 0, end = 0;
  int face = kHelvetica;   // kHelvetica, kPlaceholder or a FontSource face
  std::uint8_t font = 0;   // index into kPdfFaces: the run's weight and slant
  std::uint8_t level = 0;  // bidi embedding level, odd for right to left
};

// A word: what lies between blanks, or a piece of it where text without
// spaces may break. Neighbouring segments differ in face or level. A word
// never holds a blank from the source text, but may hold a 0x20 byte from a
// substitution or a 0xA0 no-break space.
struct PdfWord {
  std::uint32_t firstSeg = 0, endSeg = 0;  // its segments in PdfText::segs
  bool glued = false;                      // no space before it: a piece of a longer word
  bool softHyphen = false;                 // ends at a soft hyphen, shown when a line breaks there
  bool breakAfter = false;                 // a line or paragraph separator follows
};

// The words of a block, stored flat: the segments of all its words in one
// vector, their bytes in one string and their glyphs in one vector.
struct PdfText {
  std::string bytes;
  std::vector<PdfGlyph> glyphs;
  std::vector<PdfSeg> segs;
  std::vector<PdfWord> words;

  std::span<const PdfSeg> segsOf(const PdfWord& w) const {
    return std::span(segs).subspan(w.firstSeg, w.endSeg - w.firstSeg);
  }
  std::string_view bytesOf(const PdfSeg& s) const {
    return std::string_view(bytes).substr(s.begin, s.end - s.begin);
  }
  std::span<const PdfGlyph> glyphsOf(const PdfSeg& s) const {
    return s.face >= 0 ? std::span(glyphs).subspan(s.begin, s.end - s.begin)
                       : std::span<const PdfGlyph>();
  }

  // Empties the text, keeping its storage for the next block.
  void clear() {
    bytes.clear();
    glyphs.clear();
    segs.clear();
    words.clear();
  }

  // A segment's width in thousandths of the font size.
  double width(const PdfSeg& s) const;
  // A word's width in points at `size`.
  double width(const PdfWord& w, double size) const;
};

// Lines of words: the words of `text` in the order of the lines, line k's
// ending at ends[k]; words of one line are separated by one regular space
// each (glued pieces by none).
struct PdfLines {
  PdfText text;
  std::vector<std::uint32_t> ends;

  std::size_t size() const { return ends.size(); }
  std::span<const PdfWord> line(std::size_t k) const {
    const std::uint32_t from = k == 0 ? 0 : ends[k - 1];
    return std::span(text.words).subspan(from, ends[k] - from);
  }
};

// One thing a line draws, left to right once reordered: a segment, or the
// space between two words.
struct PdfLineItem {
  const PdfSeg* seg;  // nullptr for a space
  double width;       // points
  std::uint8_t level;
};

// Appends to `items` what `line` of `text` at `size` draws, in the order it
// is drawn left to right: right-to-left runs reordered by the Unicode
// Bidirectional Algorithm (rule L2). The items point into `text`.
void appendLineItems(const PdfText& text, std::span<const PdfWord> line, double size,
                     std::vector<PdfLineItem>& items);

// The WinAnsi bytes for one code point: one byte for the characters the
// encoding holds, a plain replacement such as "->" for a few common symbols,
// nothing for invisible characters, control codes and emoji, and "?" for the
// rest.
std::string toWinAnsi(char32_t cp);

// The face index for a run's styling: 0 plain, 1 bold, 2 italic, 3 both.
int runFont(bool bold, bool italic);

// The width of `bytes` in `face`, in thousandths of the font size.
int textWidth(int face, std::string_view bytes);

// A face of a FontSource with the character and weight that picked it
// first in a block (or the family it was picked by): every FontSource of
// this system picks the same face for them, so words made with one
// FontSource (on another thread) can be drawn with another's numbers of
// their faces.
struct PdfFacePick {
  int face;
  char32_t cp;
  bool bold;
  const char* family = nullptr;  // the face was picked by name, not by the chain
};

// The words of a block's runs into `words`, emptied first (its storage is
// reused), a paragraph in the direction `rtl` says (see
// rightToLeftParagraph). `bold` and `italic` are the
// block style's, added to every run's own. A word can span runs: text with no blank between a bold
// and a plain run is one word of two segments. Characters outside WinAnsi are drawn with faces of
// `fonts`; `missing` counts those that no installed font has. With `picks`, each face the words use
// is noted there once, with what picked it.
void splitWords(const std::vector<Run>& runs, bool bold, bool italic, FontSource& fonts,
                int& missing, PdfText& words, std::vector<PdfFacePick>* picks = nullptr,
                bool rtl = false);

// Cuts `word` of `text`, wider than `avail` points, into pieces at any byte
// (between glyph clusters in installed faces, each piece with its own
// glyphs' text), without a hyphen: their segments are added to `text`,
// drawing the word's own bytes and glyphs. Every piece fits, except a
// single byte or cluster that alone is wider.
std::vector<PdfWord> breakLong(PdfText& text, const PdfWord& word, double avail, double size);

// Fills `lines`, emptied first, greedily with `words`, breaking only when a
// word would make the line wider than `avail` or a line separator follows
// it; words wider than a whole line are cut with breakLong. A line that
// breaks at a soft hyphen ends with "-". Always makes at least one line: a
// block without words makes one empty line. The bytes, glyphs and segments
// of `words` go to `lines`, and `words` is left empty with the storage
// `lines` had, so that both keep theirs for the next block.
void fillLines(PdfText& words, double avail, double size, PdfLines& lines);

}  // namespace murmuro
