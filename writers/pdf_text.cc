#include "writers/pdf_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <utility>

#include "base/utf8.h"
#include "fonts/unicode_text.h"
#include "writers/helvetica_widths.h"
#include "writers/script_runs.h"

namespace murmuro {

const std::array<PdfFace, 4> kPdfFaces = {{
    {"F1", "Helvetica", false},
    {"F2", "Helvetica-Bold", true},
    {"F3", "Helvetica-Oblique", false},
    {"F4", "Helvetica-BoldOblique", true},
}};

namespace {

struct WinAnsiCode {
  char32_t cp;
  unsigned char byte;
};

// The characters WinAnsiEncoding places at 0x80 to 0x9F.
constexpr WinAnsiCode kWinAnsiHigh[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

struct Substitute {
  char32_t cp;
  const char* text;
};

// Spaces outside WinAnsi, set as its space.
constexpr Substitute kSpaces[] = {{0x2009, " "}, {0x202F, " "}, {0x2002, " "}, {0x2003, " "}};

// Symbols outside WinAnsi that read well enough as plain ASCII where no
// installed font has them.
constexpr Substitute kLookAlikes[] = {
    {0x2610, "[ ]"}, {0x2611, "[x]"}, {0x2713, "v"}, {0x2714, "v"},
    {0x2192, "->"},  {0x2190, "<-"},  {0x2248, "~"}, {0x2264, "<="},
    {0x2265, ">="},  {0x2010, "-"},   {0x2011, "-"}, {0x2012, "-"},
    {0x2015, "-"},   {0x2212, "-"},   {0x2032, "'"}, {0x2033, "\""},
};

const char* lookAlike(char32_t cp) {
  for (const Substitute& s : kLookAlikes) {
    if (s.cp == cp) return s.text;
  }
  return nullptr;
}

// Invisible characters that would only show up as "?".
bool isDropped(char32_t cp) {
  return cp < 0x20 || cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0xFE0F ||
         cp == 0xFEFF || cp > 0x1EFFF;
}

// Every byte, at the index of its value: one-byte texts that last.
constexpr std::array<char, 256> kBytes = [] {
  std::array<char, 256> bytes{};
  for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>(b);
  return bytes;
}();

// The Helvetica bytes for `cp`, when WinAnsi holds it or it is a space.
std::optional<std::string_view> helveticaBytes(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) {
    return std::string_view(&kBytes[cp], 1);
  }
  for (const WinAnsiCode& c : kWinAnsiHigh) {
    if (c.cp == cp) return std::string_view(&kBytes[c.byte], 1);
  }
  for (const Substitute& s : kSpaces) {
    if (s.cp == cp) return s.text;
  }
  return std::nullopt;
}

// Joiners and variation selectors: invisible, but they change the glyphs of
// their neighbours (a Persian letter left unjoined, a Sinhala conjunct, an
// emoji sequence), so they go to the shaper with them.
bool isJoinerOrSelector(char32_t cp) {
  return cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xE0100 && cp <= 0xE01EF);
}

// Default-ignorable characters and controls, which draw nothing and change
// nothing. Bidi controls are dropped too: the levels come from the text
// itself.
bool isIgnorable(char32_t cp) {
  return !isJoinerOrSelector(cp) &&
         (cp < 0x20 || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
          (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF || (cp >= 0xE0000 && cp <= 0xE0FFF));
}

// Space separators that end a word. The four spaces of the substitution
// table and the no-break spaces stay inside their word.
bool isWordSpace(char32_t cp) {
  return cp == U' ' || cp == U'\n' || cp == U'\t' || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A && cp != 0x2002 && cp != 0x2003 && cp != 0x2007 &&
          cp != 0x2009) ||
         cp == 0x205F || cp == 0x3000;
}

bool isLineSeparator(char32_t cp) { return cp == 0x2028 || cp == 0x2029 || cp == 0x0085; }

constexpr char32_t kSoftHyphen = 0x00AD;

const std::array<std::uint16_t, 256>& widthsOf(int face) {
  return kPdfFaces[face].bold ? kHelveticaBoldWidths : kHelveticaWidths;
}

double byteWidth(int face, unsigned char b, double size) { return widthsOf(face)[b] * size / 1000; }

PdfSeg makeSeg(int face, int font, std::uint8_t level, std::size_t begin, std::size_t end) {
  return PdfSeg{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), face,
                static_cast<std::uint8_t>(font), level};
}

// Appends `seg` to the word whose segments start at segs[first], extending
// the word's last segment when it is drawn the same way and `seg` goes on
// from where it ends (or is boxes), so neighbouring segments always differ.
void appendSeg(std::vector<PdfSeg>& segs, std::size_t first, const PdfSeg& seg) {
  if (segs.size() > first) {
    PdfSeg& last = segs.back();
    if (last.face == seg.face && last.font == seg.font && last.level == seg.level &&
        (seg.face == kPlaceholder || last.end == seg.begin)) {
      last.end += seg.end - seg.begin;
      return;
    }
  }
  segs.push_back(seg);
}

// Appends Helvetica `bytes` in `face` to the word of `text` whose segments
// start at segs[first].
void appendTo(PdfText& text, std::size_t first, int face, std::string_view bytes,
              std::uint8_t level = 0) {
  const std::size_t begin = text.bytes.size();
  text.bytes += bytes;
  appendSeg(text.segs, first, makeSeg(kHelvetica, face, level, begin, text.bytes.size()));
}

// The glyphs of joiners and selectors draw nothing, or the .notdef box of a
// face that lacks them, and a reader would take their width for a space:
// they go, and their text joins the glyph before (or after) them in logical
// order, which is the next one drawn in `rtl` text.
void dropJoiners(std::vector<PdfGlyph>& glyphs, bool rtl) {
  for (std::size_t i = 0; i < glyphs.size();) {
    const PdfGlyph& g = glyphs[i];
    if ((g.id != 0 && g.advance != 0) || g.text.empty() || glyphs.size() == 1 ||
        !std::all_of(g.text.begin(), g.text.end(), isJoinerOrSelector)) {
      ++i;
      continue;
    }
    const bool hasBefore = rtl ? i + 1 < glyphs.size() : i > 0;
    PdfGlyph& to = glyphs[hasBefore == rtl ? i + 1 : i - 1];
    to.text = hasBefore ? to.text + g.text : g.text + to.text;
    glyphs.erase(glyphs.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Notes on the first glyph of each cluster of left-to-right `glyphs` whose
// texts in the order drawn differ from the cluster's characters in `text`,
// or that has a mark drawn off the pen's path (raised, lowered, or without
// an advance of its own), which readers take for a line of its own.
void noteClusterTexts(std::vector<PdfGlyph>& glyphs, const std::u32string& text) {
  for (std::size_t i = 0; i < glyphs.size();) {
    std::size_t j = i + 1;
    while (j < glyphs.size() && glyphs[j].cluster == glyphs[i].cluster) ++j;
    const std::size_t end = j < glyphs.size() ? glyphs[j].cluster : text.size();
    const std::u32string_view logical =
        std::u32string_view(text).substr(glyphs[i].cluster, end - glyphs[i].cluster);
    std::u32string shown;
    bool offLine = false;
    for (std::size_t k = i; k < j; ++k) {
      shown += glyphs[k].text;
      offLine = offLine || glyphs[k].dy != 0 || (k > i && glyphs[k].advance == 0);
    }
    if (shown != logical || offLine) glyphs[i].clusterText = logical;
    i = j;
  }
}

// The glyphs of `text` shaped in `face`, into `glyphs`, each with the characters it gives
// back when copied. Within a cluster, a character goes to the glyph its font
// maps it to; the others (ligatures, conjuncts) go in order to the glyphs
// left, the last of them taking what remains. So each glyph keeps one
// meaning wherever it is used.
void shapeRun(FontSource& fonts, int face, const std::u32string& text, bool rtl,
              std::vector<PdfGlyph>& glyphs) {
  const std::vector<ShapedGlyph> shaped = fonts.shape(face, text, rtl);
  glyphs.clear();
  glyphs.reserve(shaped.size());
  for (const ShapedGlyph& g : shaped) {
    glyphs.push_back(PdfGlyph{g.id,
                              g.advance,
                              fonts.advance(face, g.id) - g.advance,
                              g.dx,
                              g.dy,
                              {},
                              static_cast<std::uint32_t>(g.cluster),
                              {}});
  }
  // Glyph indexes in logical order, so clusters are contiguous and rising.
  std::vector<std::size_t> order(glyphs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = rtl ? order.size() - 1 - i : i;
  for (std::size_t i = 0; i < order.size();) {
    const std::size_t c = shaped[order[i]].cluster;
    std::size_t j = i;
    std::size_t end = text.size();
    while (j < order.size() && shaped[order[j]].cluster == c) ++j;
    if (j < order.size()) end = std::max(c, shaped[order[j]].cluster);
    std::vector<bool> taken(j - i);
    std::u32string rest;
    for (std::size_t k = c; k < end && k < text.size(); ++k) {
      const std::uint16_t nominal = fonts.glyphOf(face, text[k]);
      bool placed = false;
      for (std::size_t m = i; m < j && !placed; ++m) {
        if (!taken[m - i] && nominal != 0 && glyphs[order[m]].id == nominal) {
          glyphs[order[m]].text = text[k];
          taken[m - i] = placed = true;
        }
      }
      if (!placed) rest += text[k];
    }
    for (std::size_t m = i; m < j && !rest.empty(); ++m) {
      if (taken[m - i]) continue;
      const bool last = [&] {
        for (std::size_t n = m + 1; n < j; ++n) {
          if (!taken[n - i]) return false;
        }
        return true;
      }();
      glyphs[order[m]].text = last ? rest : rest.substr(0, 1);
      rest = last ? U"" : rest.substr(1);
      taken[m - i] = true;
    }
    if (!rest.empty()) glyphs[order[i]].text += rest;
    i = j;
  }
  dropJoiners(glyphs, rtl);
  if (rtl) {
    // Readers turn right-to-left glyphs back into logical order character
    // by character, so several characters on one glyph go in reversed.
    for (PdfGlyph& g : glyphs) std::reverse(g.text.begin(), g.text.end());
  } else {
    noteClusterTexts(glyphs, text);
  }
}

// Builds the words of one block, character by character.
class WordBuilder {
 public:
  // The words go into `storage`, which is empty.
  WordBuilder(FontSource& fonts, int& missing, std::vector<PdfFacePick>* picks, PdfText storage)
      : fonts_(fonts), missing_(missing), picks_(picks), text_(std::move(storage)) {}

  // A character that Helvetica draws.
  void helvetica(int font, std::string_view bytes, std::uint8_t level) {
    flushRun();
    appendTo(text_, word_.firstSeg, font, bytes, level);
  }

  // A character for an installed face; `mark` for one that goes with the
  // character before it (a combining mark, a joiner); `eastAsian` the face
  // of its stretch of East Asian text, nullptr outside one.
  void other(char32_t cp, int font, std::uint8_t level, bool mark, const char* eastAsian) {
    if (!run_.empty() &&
        (level != runLevel_ || font != runFont_ ||
         (eastAsian != nullptr && runEastAsian_ != nullptr && eastAsian != runEastAsian_))) {
      flushRun();
    }
    if (run_.empty() || runEastAsian_ == nullptr) runEastAsian_ = eastAsian;
    runLevel_ = level;
    runFont_ = font;
    run_.push_back(cp);
    marks_.push_back(mark);
  }

  // Ends the current piece where text without spaces may break.
  void endPiece(bool softHyphen) {
    flushRun();
    if (wordIsEmpty()) return;
    word_.softHyphen = softHyphen;
    pushWord();
    word_.glued = true;
  }

  void endWord() {
    flushRun();
    if (!wordIsEmpty()) pushWord();
    word_ = PdfWord{word_.firstSeg, word_.firstSeg};
  }

  void lineBreak() {
    endWord();
    if (text_.words.empty() || text_.words.back().breakAfter) text_.words.push_back(word_);
    text_.words.back().breakAfter = true;
  }

  PdfText finish() {
    endWord();
    return std::move(text_);
  }

 private:
  bool wordIsEmpty() const { return text_.segs.size() == word_.firstSeg; }

  // Ends the word being built with the segments so far; the next starts.
  void pushWord() {
    word_.endSeg = static_cast<std::uint32_t>(text_.segs.size());
    text_.words.push_back(word_);
    word_ = PdfWord{word_.endSeg, word_.endSeg};
  }

  // Shapes the characters waiting, each stretch in one face: the face that
  // covers the most of them from where the stretch starts, so that a word
  // keeps one font wherever one font has all of it. The faces tried are
  // that of the letters before (so that a text keeps its font), then those
  // the fallback chain picks for the characters of the run in turn.
  void flushRun() {
    const bool bold = kPdfFaces[runFont_].bold;
    const std::size_t n = run_.size();
    std::size_t i = 0;
    while (i < n) {
      // The face of a symbol (an emoji) is not kept for the letters after
      // it: they are drawn as they would be without it.
      std::size_t limit = i + 1;
      while (limit < n && (isLetter(run_[i]) || marks_[limit] || !isLetter(run_[limit]))) ++limit;
      int best = -1;
      std::size_t bestEnd = i;
      auto consider = [&](int face) {
        if (face < 0 || face == best) return;
        std::size_t end = i;
        while (end < limit &&
               (fonts_.glyphOf(face, run_[end]) != 0 || isJoinerOrSelector(run_[end])))
          ++end;
        if (end > bestEnd) {
          best = face;
          bestEnd = end;
        }
      };
      // The script's own text face first (Naskh for Arabic, the Korean
      // forms for Hangul), then the face of the letters before.
      if (const char* family =
              preferredFace(std::u32string_view(run_).substr(i, limit - i), runEastAsian_)) {
        consider(namedFace(family, bold, run_[i]));
      }
      consider(letterFace_);
      for (std::size_t k = i; k < limit && bestEnd < limit; ++k) {
        if (k == i || !marks_[k]) consider(chainFace(run_[k], bold));
      }
      // A mark the face lacks still goes with its base, so that the shaper
      // can place it; the face draws its own fallback glyph.
      while (best >= 0 && bestEnd < n && marks_[bestEnd]) ++bestEnd;
      if (best < 0) {
        // A symbol no installed font has reads as its look-alike; a joiner
        // with nothing to join draws nothing.
        if (const char* text = lookAlike(run_[i])) {
          appendTo(text_, word_.firstSeg, runFont_, text, runLevel_);
        } else if (!isJoinerOrSelector(run_[i])) {
          ++missing_;
          appendSeg(text_.segs, word_.firstSeg, makeSeg(kPlaceholder, runFont_, runLevel_, 0, 1));
        }
        ++i;
        continue;
      }
      const std::u32string part = run_.substr(i, bestEnd - i);
      if (std::any_of(part.begin(), part.end(), isLetter)) letterFace_ = best;
      shapeRun(fonts_, best, part, runLevel_ % 2 == 1, shaped_);
      const std::size_t begin = text_.glyphs.size();
      text_.glyphs.insert(text_.glyphs.end(), std::make_move_iterator(shaped_.begin()),
                          std::make_move_iterator(shaped_.end()));
      appendSeg(text_.segs, word_.firstSeg,
                makeSeg(best, runFont_, runLevel_, begin, text_.glyphs.size()));
      i = bestEnd;
    }
    run_.clear();
    marks_.clear();
  }

  // The face the fallback chain picks for `cp`, noted in the picks when it
  // is the first time the block meets it.
  int chainFace(char32_t cp, bool bold) {
    const int face = fonts_.faceFor(cp, bold);
    notePick(PdfFacePick{face, cp, bold});
    return face;
  }

  // The face of `family`, noted likewise. Most pieces of a block ask for
  // the same family as the one before.
  int namedFace(const char* family, bool bold, char32_t cp) {
    if (family == lastFamily_ && bold == lastBold_) return lastNamed_;
    const int face = fonts_.faceNamed(family, bold);
    notePick(PdfFacePick{face, cp, bold, family});
    lastFamily_ = family;
    lastBold_ = bold;
    lastNamed_ = face;
    return face;
  }

  void notePick(const PdfFacePick& pick) {
    if (pick.face >= 0 && picks_ != nullptr &&
        std::none_of(picks_->begin(), picks_->end(),
                     [&](const PdfFacePick& p) { return p.face == pick.face; })) {
      picks_->push_back(pick);
    }
  }

  FontSource& fonts_;
  int& missing_;
  std::vector<PdfFacePick>* picks_;
  const char* runEastAsian_ = nullptr;  // the CJK face of the characters waiting
  const char* lastFamily_ = nullptr;    // what namedFace was last asked, and gave
  bool lastBold_ = false;
  int lastNamed_ = -1;
  PdfText text_;
  PdfWord word_;                  // the word being built: its first segment
  std::vector<PdfGlyph> shaped_;  // the glyphs of the run last shaped
  std::u32string run_;            // characters waiting to be shaped
  std::vector<bool> marks_;       // for each of them, whether it goes with the one before
  int runFont_ = 0, letterFace_ = -1;
  std::uint8_t runLevel_ = 0;
};

}  // namespace

PdfStyle styleFor(const Block& block) {
  // clang-format off
  static constexpr std::pair<BlockKind, PdfStyle> kStyles[] = {
      //                          size  leading before after indent bold   italic gray  keepNext
      {BlockKind::kTitle,        {20,   25,     0,     6,    0,     true,  false, 0.12, true}},
      {BlockKind::kHeading1,     {15,   19,     14,    4,    0,     true,  false, 0.12, true}},
      {BlockKind::kHeading2,     {12.5, 16,     10,    3,    0,     true,  false, 0.12, true}},
      {BlockKind::kHeading3,     {11,   14.5,   8,     2,    0,     true,  false, 0,    true}},
      {BlockKind::kListItem,     {10.5, 14.5,   0,     3,    16,    false, false, 0,    false}},
      {BlockKind::kTaskItem,     {10.5, 14.5,   0,     3,    16,    false, false, 0,    false}},
      {BlockKind::kNumberedItem, {10.5, 14.5,   0,     3,    16,    false, false, 0,    false}},
      {BlockKind::kMeta,         {9.5,  13,     0,     9,    0,     false, true,  0.42, false}},
      {BlockKind::kQuote,        {10.5, 14.5,   2,     9,    24,    false, true,  0.33, false}},
  };
  static constexpr PdfStyle kBody = {10.5, 14.5, 0, 8, 0, false, false, 0, false};
  // clang-format on
  for (const auto& [kind, style] : kStyles) {
    if (block.kind != kind) continue;
    PdfStyle s = style;
    // Each nesting level indents one more step; the level is clamped so a
    // stray value cannot push text off the page.
    if (isListItem(block)) {
      s.indent *= std::clamp(block.indent, 0, 3) + 1;
    }
    return s;
  }
  return kBody;
}

std::string toWinAnsi(char32_t cp) {
  if (std::optional<std::string_view> bytes = helveticaBytes(cp)) return std::string(*bytes);
  if (const char* text = lookAlike(cp)) return text;
  if (isDropped(cp)) return "";
  return "?";
}

int runFont(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }

int textWidth(int face, std::string_view bytes) {
  const auto& widths = widthsOf(face);
  int sum = 0;
  for (char c : bytes) sum += widths[static_cast<unsigned char>(c)];
  return sum;
}

double PdfText::width(const PdfSeg& s) const {
  if (s.face == kHelvetica) return textWidth(s.font, bytesOf(s));
  if (s.face == kPlaceholder) return static_cast<int>(s.end - s.begin) * kBoxWidth;
  double w = 0;
  for (const PdfGlyph& g : glyphsOf(s)) w += g.advance;
  return w;
}

double PdfText::width(const PdfWord& word, double size) const {
  double w = 0;
  for (const PdfSeg& s : segsOf(word)) w += width(s) * size / 1000;
  return w;
}

namespace {

// Whether the standard fonts alone set `runs`: every character is one that
// Helvetica draws (or shows as "?"), a blank or a control, and none is a
// soft hyphen. Most text is, and is split the quick way.
bool helveticaOnly(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    std::size_t pos = 0;
    while (pos < run.text.size()) {
      if (static_cast<unsigned char>(run.text[pos]) < 0x80) {
        ++pos;
        continue;
      }
      const char32_t cp = decodeUTF8(run.text, pos);
      const bool question = cp == kReplacementChar || (cp >= 0x80 && cp <= 0x9F && cp != 0x85);
      if (cp == kSoftHyphen || (!question && !helveticaBytes(cp))) return false;
    }
  }
  return true;
}

// The words of `runs` into `out`, which is empty.
void helveticaWords(const std::vector<Run>& runs, bool bold, bool italic, PdfText& out) {
  std::size_t blanks = 1, bytes = 0;
  for (const Run& run : runs) {
    blanks += std::count(run.text.begin(), run.text.end(), ' ');
    bytes += run.text.size();
  }
  out.words.reserve(blanks);
  out.segs.reserve(blanks);
  out.bytes.reserve(bytes);
  std::size_t first = 0;  // the first segment of the word being built
  // Ends the word being built, if it has any segments.
  auto endWord = [&] {
    if (out.segs.size() == first) return;
    out.words.push_back(
        PdfWord{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(out.segs.size())});
    first = out.segs.size();
  };
  for (const Run& run : runs) {
    const int face = runFont(run.bold || bold, run.italic || italic);
    const std::string_view text = run.text;
    std::size_t pos = 0;
    while (pos < text.size()) {
      // Printable ASCII is its own bytes (see helveticaBytes), a stretch
      // of it at once.
      std::size_t end = pos;
      while (end < text.size() && text[end] > ' ' && text[end] < 0x7F) ++end;
      if (end > pos) {
        appendTo(out, first, face, text.substr(pos, end - pos));
        pos = end;
        continue;
      }
      const char32_t cp = decodeUTF8(run.text, pos);
      if (cp == U' ' || cp == U'\n' || cp == U'\t') {
        endWord();
        continue;
      }
      // So are the Latin-1 characters from U+00A0 on.
      if (cp >= 0xA0 && cp <= 0xFF) {
        const char byte = static_cast<char>(cp);
        appendTo(out, first, face, std::string_view(&byte, 1));
        continue;
      }
      const std::string winAnsi = toWinAnsi(cp);
      if (!winAnsi.empty()) appendTo(out, first, face, winAnsi);
    }
  }
  endWord();
}

}  // namespace

void splitWords(const std::vector<Run>& runs, bool bold, bool italic, FontSource& fonts,
                int& missing, PdfText& words, std::vector<PdfFacePick>* picks, bool rtl) {
  words.clear();
  if (!rtl && helveticaOnly(runs)) {
    helveticaWords(runs, bold, italic, words);
    return;
  }
  // The block's characters with their faces, normalised run by run.
  std::u32string text;
  std::vector<int> faces;
  char32_t highest = 0;
  // The highest beyond the punctuation and symbol blocks (arrows, boxes,
  // ticks), which Latin text quotes and which need no bidi or break rules.
  char32_t highestScript = 0;
  for (const Run& run : runs) {
    // Invisible characters go first, so that they neither split words nor
    // change bidi levels; soft hyphens stay as break points.
    std::u32string cps;
    for (char32_t cp : toCodePoints(run.text)) {
      if (isIgnorable(cp) && !isWordSpace(cp)) continue;
      cps.push_back(cp);
      highest = std::max(highest, cp);
      if (cp < 0x2000 || cp > 0x2BFF) highestScript = std::max(highestScript, cp);
    }
    // Nothing below U+0300 changes under NFC.
    if (highest >= 0x300) cps = normalizeNFC(cps);
    text += cps;
    faces.resize(text.size(), runFont(run.bold || bold, run.italic || italic));
  }
  // Text of Latin scripts alone needs neither bidi nor break rules.
  const std::vector<std::uint8_t> levels = highestScript >= 0x0590 || rtl
                                               ? bidiLevels(text, rtl)
                                               : std::vector<std::uint8_t>(text.size(), 0);
  const std::vector<bool> breaks =
      highestScript >= 0x0E00 ? lineBreaksBefore(text) : std::vector<bool>(text.size(), false);

  const std::vector<const char*> eastAsian =
      highestScript >= 0x1100 ? eastAsianFaces(text, userHanForms()) : std::vector<const char*>();
  WordBuilder b(fonts, missing, picks, std::move(words));
  // Whether character i is followed by a mark or joiner Helvetica lacks.
  const auto carriesMark = [&](std::size_t i) {
    return i + 1 < text.size() && text[i + 1] >= 0x300 && !helveticaBytes(text[i + 1]) &&
           (isCombiningMark(text[i + 1]) || isJoinerOrSelector(text[i + 1]));
  };
  const auto isPrintableAscii = [](char32_t c) { return c > U' ' && c < 0x7F; };
  std::string ascii;  // a stretch of printable ASCII, as its bytes
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (isWordSpace(cp)) {
      b.endWord();
    } else if (isLineSeparator(cp)) {
      b.lineBreak();
    } else if (cp == kSoftHyphen) {
      b.endPiece(true);
    } else {
      // Breaks between characters Helvetica draws stay as they always were:
      // only at blanks.
      // Nor is a mark or joiner parted from the character before it.
      if (breaks[i] && (!helveticaBytes(cp) || !helveticaBytes(text[i - 1])) &&
          !isCombiningMark(cp) && !isJoinerOrSelector(cp) && !isJoinerOrSelector(text[i - 1])) {
        b.endPiece(false);
      }
      const bool nextIsMark = carriesMark(i);
      // Undecodable input and C1 controls stay the "?" they always were.
      const bool question = cp == kReplacementChar || (cp >= 0x7F && cp <= 0x9F);
      const std::optional<std::string_view> bytes =
          question ? std::string_view("?") : helveticaBytes(cp);
      // A base that carries a mark Helvetica lacks is shaped with it.
      if (bytes && !nextIsMark && isPrintableAscii(cp)) {
        // The printable ASCII after it in the same face and level goes with
        // it at once: no break falls between two such characters.
        ascii.assign(1, static_cast<char>(cp));
        while (i + 1 < text.size() && isPrintableAscii(text[i + 1]) && faces[i + 1] == faces[i] &&
               levels[i + 1] == levels[i] && !carriesMark(i + 1)) {
          ascii += static_cast<char>(text[++i]);
        }
        b.helvetica(faces[i], ascii, levels[i]);
      } else if (bytes && !nextIsMark) {
        b.helvetica(faces[i], *bytes, levels[i]);
      } else {
        b.other(cp, faces[i], levels[i],
                isJoinerOrSelector(cp) || (cp >= 0x300 && isCombiningMark(cp)),
                eastAsian.empty() ? nullptr : eastAsian[i]);
      }
    }
  }
  words = b.finish();
}

namespace {

bool startsWithMark(const PdfGlyph& g) {
  const char32_t first =
      g.clusterText.empty() ? (g.text.empty() ? 0 : g.text[0]) : g.clusterText[0];
  return isCombiningMark(first);
}

}  // namespace

std::vector<PdfWord> breakLong(PdfText& text, const PdfWord& word, double avail, double size) {
  std::vector<PdfWord> pieces;
  std::vector<PdfSeg>& segs = text.segs;
  std::size_t first = segs.size();  // the first segment of the piece being cut
  double w = 0;
  // Starts a new piece before a unit of width `c` that would not fit.
  auto room = [&](double c) {
    if (segs.size() > first && w + c > avail) {
      pieces.push_back(
          PdfWord{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(segs.size())});
      first = segs.size();
      w = 0;
    }
    w += c;
  };
  for (std::size_t k = word.firstSeg; k < word.endSeg; ++k) {
    const PdfSeg seg = segs[k];  // a copy: the pieces' segments are added behind it
    if (seg.face == kHelvetica) {
      for (std::uint32_t b = seg.begin; b < seg.end; ++b) {
        room(byteWidth(seg.font, static_cast<unsigned char>(text.bytes[b]), size));
        appendSeg(segs, first, makeSeg(kHelvetica, seg.font, seg.level, b, b + 1));
      }
      continue;
    }
    if (seg.face == kPlaceholder) {
      for (std::uint32_t b = seg.begin; b < seg.end; ++b) {
        room(kBoxWidth * size / 1000);
        appendSeg(segs, first, makeSeg(kPlaceholder, seg.font, seg.level, 0, 1));
      }
      continue;
    }
    // The glyphs of a cluster are never parted, nor a cluster from a mark
    // after it that the shaper left a cluster of its own.
    const std::span<const PdfGlyph> glyphs = text.glyphsOf(seg);
    std::size_t i = 0;
    while (i < glyphs.size()) {
      std::size_t j = i + 1;
      while (j < glyphs.size() &&
             (glyphs[j].cluster == glyphs[i].cluster || startsWithMark(glyphs[j])))
        ++j;
      const PdfSeg unit = makeSeg(seg.face, seg.font, seg.level, seg.begin + i, seg.begin + j);
      room(text.width(unit) * size / 1000);
      appendSeg(segs, first, unit);
      i = j;
    }
  }
  if (segs.size() > first) {
    pieces.push_back(
        PdfWord{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(segs.size())});
  }
  return pieces;
}

namespace {

// Reverses every run of items at `level` or deeper, from the deepest level
// down to the lowest odd one: the reordering of a line by the Unicode
// Bidirectional Algorithm (rule L2). Spaces take the lower level of their
// neighbours.
void reorder(std::span<PdfLineItem> items) {
  std::uint8_t deepest = 0;
  std::uint8_t lowestOdd = 255;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].seg == nullptr) {
      items[i].level = std::min(items[i - 1].level, items[i + 1].level);
    }
    deepest = std::max(deepest, items[i].level);
    if (items[i].level % 2 == 1) lowestOdd = std::min(lowestOdd, items[i].level);
  }
  for (int level = deepest; level >= lowestOdd && level > 0; --level) {
    for (std::size_t i = 0; i < items.size();) {
      if (items[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < items.size() && items[j].level >= level) ++j;
      std::reverse(items.begin() + i, items.begin() + j);
      i = j;
    }
  }
}

}  // namespace

void appendLineItems(const PdfText& text, std::span<const PdfWord> line, double size,
                     std::vector<PdfLineItem>& items) {
  const double sp = 278 * size / 1000;
  const std::size_t first = items.size();
  bool rtl = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i > 0 && !line[i].glued) items.push_back({nullptr, sp, 0});
    for (const PdfSeg& seg : text.segsOf(line[i])) {
      items.push_back({&seg, text.width(seg) * size / 1000, seg.level});
      rtl = rtl || seg.level > 0;
    }
  }
  if (rtl) reorder(std::span(items).subspan(first));
}

namespace {

// Ends `word` of `text` with the hyphen of the soft hyphen it was broken
// at: in its last segment when that is plain Helvetica, in a segment of
// its own otherwise. The bytes or segments it changes are written anew at
// the end of the text, where the hyphen can follow them.
void appendHyphen(PdfText& text, PdfWord& word) {
  const PdfSeg last = text.segs[word.endSeg - 1];
  if (last.face == kHelvetica && last.level == 0) {
    std::string bytes(text.bytesOf(last));
    bytes += '-';
    PdfSeg& seg = text.segs[word.endSeg - 1];
    seg.begin = static_cast<std::uint32_t>(text.bytes.size());
    text.bytes += bytes;
    seg.end = static_cast<std::uint32_t>(text.bytes.size());
    return;
  }
  const std::size_t first = text.segs.size();
  for (std::size_t k = word.firstSeg; k < word.endSeg; ++k) {
    const PdfSeg seg = text.segs[k];
    text.segs.push_back(seg);
  }
  const std::size_t hyphen = text.bytes.size();
  text.bytes += '-';
  text.segs.push_back(makeSeg(kHelvetica, last.font, 0, hyphen, hyphen + 1));
  word.firstSeg = static_cast<std::uint32_t>(first);
  word.endSeg = static_cast<std::uint32_t>(text.segs.size());
}

}  // namespace

void fillLines(PdfText& split, double avail, double size, PdfLines& out) {
  const double sp = 278 * size / 1000;
  out.text.clear();
  out.ends.clear();
  std::swap(out.text.bytes, split.bytes);
  std::swap(out.text.glyphs, split.glyphs);
  std::swap(out.text.segs, split.segs);
  const std::vector<PdfWord>& words = split.words;
  std::vector<PdfWord>& placed = out.text.words;  // the lines so far, the one being filled last
  placed.reserve(words.size());
  std::size_t lineStart = 0;   // where the line being filled starts in `placed`
  std::vector<double> widths;  // what each word of the line adds, its space included
  double w = 0;
  auto lineSize = [&] { return placed.size() - lineStart; };
  auto endLine = [&] {
    out.ends.push_back(static_cast<std::uint32_t>(placed.size()));
    lineStart = placed.size();
    widths.clear();
    w = 0;
  };
  auto push = [&](const PdfWord& piece, double p) {
    widths.push_back(lineSize() == 0 ? p : (piece.glued ? 0 : sp) + p);
    w += widths.back();
    placed.push_back(piece);
  };
  auto place = [&](const PdfWord& piece, double p) {
    const double gap = piece.glued ? 0 : sp;
    while (lineSize() > 0 && w + gap + p > avail) {
      // Broken inside a word at a soft hyphen, the hyphen shows, and must
      // fit too: else the piece before it goes on to the next line, where
      // the break before that piece is looked at in turn. Each round ends
      // a line of one piece or more.
      std::vector<PdfWord> carried;
      std::vector<double> carriedWidths;
      auto hyphenated = [&] {
        const bool glued = carried.empty() ? piece.glued : carried.back().glued;
        return glued && placed.back().softHyphen;
      };
      auto hyphenWidth = [&] {
        return textWidth(out.text.segs[placed.back().endSeg - 1].font, "-") * size / 1000;
      };
      while (lineSize() > 1 && hyphenated() && w + hyphenWidth() > avail) {
        carriedWidths.push_back(placed.back().glued ? widths.back() : widths.back() - sp);
        carried.push_back(placed.back());
        w -= widths.back();
        placed.pop_back();
        widths.pop_back();
      }
      if (hyphenated()) appendHyphen(out.text, placed.back());
      endLine();
      for (std::size_t k = carried.size(); k-- > 0;) push(carried[k], carriedWidths[k]);
    }
    push(piece, p);
  };
  for (const PdfWord& word : words) {
    if (word.endSeg > word.firstSeg) {
      const double p = out.text.width(word, size);
      if (p <= avail) {
        place(word, p);
      } else {
        std::vector<PdfWord> pieces = breakLong(out.text, word, avail, size);
        pieces.front().glued = word.glued;
        for (const PdfWord& piece : pieces) place(piece, out.text.width(piece, size));
      }
    }
    if (word.breakAfter) endLine();
  }
  if (lineSize() > 0 || out.ends.empty()) endLine();
  split.clear();
}

}  // namespace murmuro
