// The installed fonts one PDF file embeds: which glyphs of which faces the
// pages draw, what text each glyph stands for, and the font objects that
// carry them, each a Type 0 font with Identity-H encoding over a CID font
// (TrueType or CFF outlines) whose program is a subset holding only the
// glyphs used, with a /W widths array and a /ToUnicode CMap.
//
// One instance per file being written; not shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "fonts/font_source.h"
#include "writers/pdf_streams.h"
#include "writers/pdf_text.h"

namespace murmuro {

// One object of the file: a dictionary, or a stream with its dictionary's
// entries besides /Length and /Filter.
struct PdfObject {
  std::string dict;
  bool isStream = false;
  PdfStream stream;
};

// How a page draws a segment with an embedded font.
struct PdfFontUse {
  std::string resource;  // "E1", "E2"...
  // The indexes in the segment of glyphs that stand for another text here
  // than the one the font's ToUnicode map gives them (the text first met for
  // the glyph): their clusters carry their own text.
  std::vector<std::uint32_t> misread;
};

class PdfFonts {
 public:
  FontSource& source() { return source_; }

  // Notes that `glyphs` of `face` are drawn, and how.
  PdfFontUse use(int face, std::span<const PdfGlyph> glyphs);

  bool empty() const { return used_.empty(); }

  // The font entries of a page's resources, " /E1 12 0 R" and so on, for
  // fonts whose objects start at object number `first`.
  std::string resources(int first) const;

  // The objects of every font used, to be numbered from `first` on.
  std::vector<PdfObject> objects(int first);

 private:
  struct Used {
    int face;
    std::map<std::uint16_t, std::u32string> glyphs;  // id -> text
  };
  FontSource source_;
  std::vector<Used> used_;  // in order of first use
};

}  // namespace murmuro
