#include "writers/pdf_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/utf8.h"
#include "writers/helvetica_widths.h"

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
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84},
    {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88},
    {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93},
    {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

struct Substitute {
  char32_t cp;
  const char* text;
};

// Characters outside WinAnsi that read well enough as plain ASCII.
constexpr Substitute kSubstitutes[] = {
    {0x2610, "[ ]"}, {0x2611, "[x]"}, {0x2713, "v"}, {0x2714, "v"},
    {0x2192, "->"},  {0x2190, "<-"},  {0x2248, "~"}, {0x2264, "<="},
    {0x2265, ">="},  {0x2010, "-"},   {0x2011, "-"}, {0x2012, "-"},
    {0x2015, "-"},   {0x2212, "-"},   {0x2032, "'"}, {0x2033, "\""},
    {0x2009, " "},   {0x202F, " "},   {0x2002, " "}, {0x2003, " "},
};

// Invisible characters that would only show up as "?".
bool isDropped(char32_t cp) {
  return cp < 0x20 || cp == 0x200B || cp == 0x200C || cp == 0x200D ||
         cp == 0xFE0F || cp == 0xFEFF || cp > 0x1EFFF;
}

const std::array<std::uint16_t, 256>& widthsOf(int face) {
  return kPdfFaces[face].bold ? kHelveticaBoldWidths : kHelveticaWidths;
}

double byteWidth(int face, unsigned char b, double size) {
  return widthsOf(face)[b] * size / 1000;
}

// Appends `bytes` in `face` to `word`, extending its last segment when the
// face is the same, so neighbouring segments always differ in face.
void appendTo(PdfWord& word, int face, std::string_view bytes) {
  if (word.segs.empty() || word.segs.back().font != face) {
    word.segs.push_back(PdfSeg{std::string(bytes), face});
  } else {
    word.segs.back().text += bytes;
  }
}

}  // namespace

PdfStyle styleFor(const Block& block) {
  // clang-format off
  static constexpr std::pair<std::string_view, PdfStyle> kStyles[] = {
      //         size  leading before after indent bold   italic gray  keepNext
      {"title", {20,   25,     0,     6,    0,     true,  false, 0.12, true}},
      {"h1",    {15,   19,     14,    4,    0,     true,  false, 0.12, true}},
      {"h2",    {12.5, 16,     10,    3,    0,     true,  false, 0.12, true}},
      {"h3",    {11,   14.5,   8,     2,    0,     true,  false, 0,    true}},
      {"li",    {10.5, 14.5,   0,     3,    16,    false, false, 0,    false}},
      {"oli",   {10.5, 14.5,   0,     3,    16,    false, false, 0,    false}},
      {"meta",  {9.5,  13,     0,     9,    0,     false, true,  0.42, false}},
      {"quote", {10.5, 14.5,   2,     9,    24,    false, true,  0.33, false}},
  };
  static constexpr PdfStyle kBody = {10.5, 14.5, 0, 8, 0, false, false, 0, false};
  // clang-format on
  for (const auto& [kind, style] : kStyles) {
    if (block.Kind != kind) continue;
    PdfStyle s = style;
    // Each nesting level indents one more step; the level is clamped so a
    // stray value cannot push text off the page.
    if (kind == "li" || kind == "oli") {
      s.indent *= std::clamp(block.Indent, 0, 3) + 1;
    }
    return s;
  }
  return kBody;
}

std::string toWinAnsi(char32_t cp) {
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) {
    return std::string(1, static_cast<char>(cp));
  }
  for (const WinAnsiCode& c : kWinAnsiHigh) {
    if (c.cp == cp) return std::string(1, static_cast<char>(c.byte));
  }
  for (const Substitute& s : kSubstitutes) {
    if (s.cp == cp) return s.text;
  }
  if (isDropped(cp)) return "";
  return "?";
}

int runFont(bool bold, bool italic) {
  return (bold ? 1 : 0) + (italic ? 2 : 0);
}

int textWidth(int face, std::string_view bytes) {
  const auto& widths = widthsOf(face);
  int sum = 0;
  for (char c : bytes) sum += widths[static_cast<unsigned char>(c)];
  return sum;
}

double PdfWord::width(double size) const {
  double w = 0;
  for (const PdfSeg& s : segs) w += textWidth(s.font, s.text) * size / 1000;
  return w;
}

std::vector<PdfWord> splitWords(const std::vector<Run>& runs, bool bold,
                                bool italic) {
  std::vector<PdfWord> words;
  PdfWord current;
  for (const Run& run : runs) {
    const int face = runFont(run.Bold || bold, run.Italic || italic);
    std::size_t pos = 0;
    while (pos < run.Text.size()) {
      const char32_t cp = decodeUTF8(run.Text, pos);
      if (cp == U' ' || cp == U'\n' || cp == U'\t') {
        if (!current.segs.empty()) words.push_back(std::move(current));
        current = PdfWord{};
        continue;
      }
      const std::string bytes = toWinAnsi(cp);
      if (!bytes.empty()) appendTo(current, face, bytes);
    }
  }
  if (!current.segs.empty()) words.push_back(std::move(current));
  return words;
}

std::vector<PdfWord> breakLong(const std::vector<PdfSeg>& segs, double avail,
                               double size) {
  std::vector<PdfWord> pieces;
  PdfWord piece;
  double w = 0;
  for (const PdfSeg& seg : segs) {
    for (char b : seg.text) {
      const double c = byteWidth(seg.font, static_cast<unsigned char>(b), size);
      if (!piece.segs.empty() && w + c > avail) {
        pieces.push_back(std::move(piece));
        piece = PdfWord{};
        w = 0;
      }
      appendTo(piece, seg.font, std::string_view(&b, 1));
      w += c;
    }
  }
  if (!piece.segs.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::vector<PdfLine> fillLines(const std::vector<PdfWord>& words, double avail,
                               double size) {
  const double sp = 278 * size / 1000;
  std::vector<PdfLine> lines;
  PdfLine line;
  double w = 0;
  auto place = [&](PdfWord piece, double p) {
    if (!line.empty() && w + sp + p > avail) {
      lines.push_back(std::move(line));
      line = PdfLine{};
      w = 0;
    }
    w += line.empty() ? p : sp + p;
    line.push_back(std::move(piece));
  };
  for (const PdfWord& word : words) {
    const double p = word.width(size);
    if (p <= avail) {
      place(word, p);
      continue;
    }
    for (PdfWord& piece : breakLong(word.segs, avail, size)) {
      const double pw = piece.width(size);
      place(std::move(piece), pw);
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace murmuro
