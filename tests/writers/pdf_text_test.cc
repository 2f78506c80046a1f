#include "writers/pdf_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "writers/helvetica_widths.h"

namespace murmuro {
namespace {

// "F2:Ab|F1:c" for one word of two segments; words joined by spaces, pieces
// of a word without spaces by "+". Glyphs of an installed face show as
// "F1:<2>" (two glyphs), placeholder boxes as "F1:[1]".
std::string show(const PdfText& text, std::span<const PdfWord> words) {
  std::string out;
  for (const PdfWord& w : words) {
    if (!out.empty()) out += w.glued ? '+' : ' ';
    const std::span<const PdfSeg> segs = text.segsOf(w);
    for (std::size_t i = 0; i < segs.size(); ++i) {
      const PdfSeg& s = segs[i];
      if (i > 0) out += '|';
      out += kPdfFaces[s.font].resource;
      out += ':';
      if (s.face == kHelvetica) out += text.bytesOf(s);
      // Appended piece by piece: GCC's MinGW build takes "<" + ... for an
      // overlapping copy.
      const std::string count = std::to_string(s.end - s.begin);
      if (s.face == kPlaceholder) out.append("[").append(count).append("]");
      if (s.face >= 0) out.append("<").append(count).append(">");
    }
  }
  return out;
}

std::string show(const PdfText& text) { return show(text, text.words); }

std::string joined(const PdfText& text, const PdfWord& w) {
  std::string out;
  for (const PdfSeg& s : text.segsOf(w)) out += text.bytesOf(s);
  return out;
}

Run plain(std::string text) { return murmuro::Run{std::move(text), false, false}; }

// Whether this build breaks lines with Uniscribe (Windows), whose rules
// under Wine differ from Unicode's in places.
constexpr bool kUniscribe = MURMURO_UNISCRIBE;

// One word of Helvetica segments, each of its bytes in its face.
PdfText word(const std::vector<std::pair<std::string, int>>& segs) {
  PdfText text;
  for (const auto& [bytes, font] : segs) {
    const auto begin = static_cast<std::uint32_t>(text.bytes.size());
    text.bytes += bytes;
    text.segs.push_back(PdfSeg{begin, static_cast<std::uint32_t>(text.bytes.size()), kHelvetica,
                               static_cast<std::uint8_t>(font)});
  }
  text.words.push_back(PdfWord{0, static_cast<std::uint32_t>(text.segs.size())});
  return text;
}

// The words of `runs` with `fonts`.
PdfText wordsOf(const std::vector<Run>& runs, FontSource& fonts, int& missing) {
  PdfText words;
  splitWords(runs, false, false, fonts, missing, words);
  return words;
}

// The words of `runs`, with the system's fonts for what Helvetica lacks.
PdfText split(const std::vector<Run>& runs, bool bold, bool italic) {
  FontSource fonts;
  int missing = 0;
  PdfText words;
  splitWords(runs, bold, italic, fonts, missing, words);
  return words;
}

// The lines `words` fill.
PdfLines fill(PdfText words, double avail, double size) {
  PdfLines lines;
  fillLines(words, avail, size, lines);
  return lines;
}

TEST(HelveticaWidths, TellingRowsAndUnassignedCodes) {
  struct Case {
    unsigned code;
    int regular, bold;
  } cases[] = {
      {' ', 278, 278},  {'i', 222, 278},  {'m', 833, 889},    {'W', 944, 944},  {'@', 1015, 975},
      {'\'', 191, 238}, {0x95, 350, 350}, {0x97, 1000, 1000}, {0x80, 556, 556}, {0xA0, 278, 278},
      {0x7F, 350, 350}, {0x81, 350, 350}, {0x8D, 350, 350},   {0x8F, 350, 350}, {0x90, 350, 350},
      {0x9D, 350, 350}, {0x00, 0, 0},     {0x1F, 0, 0},       {'0', 556, 556},  {0xE9, 556, 556},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << c.code);
    EXPECT_EQ(kHelveticaWidths[c.code], c.regular);
    EXPECT_EQ(kHelveticaBoldWidths[c.code], c.bold);
  }
  // Every assigned printable code has a glyph with a width.
  for (unsigned code = 0x20; code < 0x100; ++code) {
    EXPECT_GT(kHelveticaWidths[code], 0) << code;
    EXPECT_GT(kHelveticaBoldWidths[code], 0) << code;
  }
}

TEST(PdfText, FacesAndWidthsOfText) {
  EXPECT_STREQ(kPdfFaces[0].baseFont, "Helvetica");
  EXPECT_STREQ(kPdfFaces[3].baseFont, "Helvetica-BoldOblique");
  EXPECT_EQ(runFont(false, false), 0);
  EXPECT_EQ(runFont(true, false), 1);
  EXPECT_EQ(runFont(false, true), 2);
  EXPECT_EQ(runFont(true, true), 3);
  // Oblique faces measure with the table of their weight.
  EXPECT_EQ(textWidth(0, "mi"), 833 + 222);
  EXPECT_EQ(textWidth(2, "mi"), 833 + 222);
  EXPECT_EQ(textWidth(1, "mi"), 889 + 278);
  EXPECT_EQ(textWidth(3, "mi"), 889 + 278);
  EXPECT_EQ(textWidth(0, ""), 0);
  const PdfText w = word({{"mi", 0}, {"W", 1}});
  EXPECT_DOUBLE_EQ(w.width(w.words[0], 10), (833 + 222) * 10 / 1000.0 + 944 * 10 / 1000.0);
}

TEST(PdfText, ToWinAnsi) {
  struct Case {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {U'a', "a"},      {U'~', "~"},      {0x00E9, "\xE9"}, {0x00DF, "\xDF"}, {0x00A3, "\xA3"},
      {0x00A9, "\xA9"}, {0x00BD, "\xBD"}, {0x00A0, "\xA0"}, {0x00FF, "\xFF"}, {0x20AC, "\x80"},
      {0x2013, "\x96"}, {0x2014, "\x97"}, {0x2018, "\x91"}, {0x2019, "\x92"}, {0x201C, "\x93"},
      {0x201D, "\x94"}, {0x2022, "\x95"}, {0x2026, "\x85"}, {0x0178, "\x9F"}, {0x0192, "\x83"},
      {0x2610, "[ ]"},  {0x2611, "[x]"},  {0x2713, "v"},    {0x2714, "v"},    {0x2192, "->"},
      {0x2190, "<-"},   {0x2248, "~"},    {0x2264, "<="},   {0x2265, ">="},   {0x2212, "-"},
      {0x2011, "-"},    {0x2032, "'"},    {0x2033, "\""},   {0x2003, " "},    {0x202F, " "},
      {0x200B, ""},     {0x200C, ""},     {0x200D, ""},     {0xFE0F, ""},     {0xFEFF, ""},
      {0x0009, ""},     {0x001B, ""},     {0x1F600, ""},    {0x1F44D, ""},    {0x007F, "?"},
      {0x0085, "?"},    {0x009F, "?"},    {0x03B1, "?"},    {0x0416, "?"},    {0x4E2D, "?"},
      {0xFFFD, "?"},    {0x1EFFF, "?"},   {0x0100, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toWinAnsi(c.cp), c.bytes) << "U+" << std::hex << unsigned(c.cp);
  }
}

TEST(PdfText, StyleFor) {
  struct Case {
    const char* kind;
    int indent;
    PdfStyle want;
  } cases[] = {
      {"title", 0, {20, 25, 0, 6, 0, true, false, 0.12, true}},
      {"h1", 0, {15, 19, 14, 4, 0, true, false, 0.12, true}},
      {"h2", 0, {12.5, 16, 10, 3, 0, true, false, 0.12, true}},
      {"h3", 0, {11, 14.5, 8, 2, 0, true, false, 0, true}},
      {"li", 0, {10.5, 14.5, 0, 3, 16, false, false, 0, false}},
      {"li", 1, {10.5, 14.5, 0, 3, 32, false, false, 0, false}},
      {"oli", 2, {10.5, 14.5, 0, 3, 48, false, false, 0, false}},
      {"li", 9, {10.5, 14.5, 0, 3, 64, false, false, 0, false}},
      {"oli", -1, {10.5, 14.5, 0, 3, 16, false, false, 0, false}},
      {"meta", 0, {9.5, 13, 0, 9, 0, false, true, 0.42, false}},
      {"quote", 0, {10.5, 14.5, 2, 9, 24, false, true, 0.33, false}},
      {"p", 2, {10.5, 14.5, 0, 8, 0, false, false, 0, false}},
      {"hr", 0, {10.5, 14.5, 0, 8, 0, false, false, 0, false}},  // drawn as a line, styled as body
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " indent " << c.indent);
    Block b;
    std::optional<BlockKind> kind = blockKindNamed(c.kind);
    ASSERT_TRUE(kind.has_value());
    b.kind = *kind;
    b.indent = c.indent;
    const PdfStyle s = styleFor(b);
    EXPECT_EQ(s.size, c.want.size);
    EXPECT_EQ(s.leading, c.want.leading);
    EXPECT_EQ(s.before, c.want.before);
    EXPECT_EQ(s.after, c.want.after);
    EXPECT_EQ(s.indent, c.want.indent);
    EXPECT_EQ(s.bold, c.want.bold);
    EXPECT_EQ(s.italic, c.want.italic);
    EXPECT_EQ(s.gray, c.want.gray);
    EXPECT_EQ(s.keepNext, c.want.keepNext);
  }
}

TEST(PdfText, SplitWords) {
  struct Case {
    const char* name;
    std::vector<murmuro::Run> runs;
    bool bold, italic;
    std::string want;
  } cases[] = {
      {"two spaces", {plain("a  b")}, false, false, "F1:a F1:b"},
      {"outer blanks", {plain("  a b \t ")}, false, false, "F1:a F1:b"},
      {"tab and line feed", {plain("a\tb\nc")}, false, false, "F1:a F1:b F1:c"},
      {"only blanks", {plain(" \t\n ")}, false, false, ""},
      {"no runs", {}, false, false, ""},
      {"carriage return dropped", {plain("a\rb")}, false, false, "F1:ab"},
      {"em space stays inside", {plain("a\u2003b")}, false, false, "F1:a b"},
      {"no-break space stays",
       {plain("a\u00A0b")},
       false,
       false,
       "F1:a\xA0"
       "b"},
      {"zero-width space joins", {plain("ab\u200Bcd")}, false, false, "F1:abcd"},
      // Wine's line-break rules see no break before an emoji.
      {"emoji drawn from an installed font",
       {plain("hi \U0001F600 there\U0001F44D")},
       false,
       false,
       kUniscribe ? "F1:hi F1:<1> F1:there|F1:<1>" : "F1:hi F1:<1> F1:there+F1:<1>"},
      {"a symbol an installed font has is drawn with it, not as a look-alike",
       {plain("x\u2192y")},
       false,
       false,
       "F1:x|F1:<1>|F1:y"},
      {"bold then plain, no blank",
       {murmuro::Run{"Bold", true, false}, plain("ly said")},
       false,
       false,
       "F2:Bold|F1:ly F1:said"},
      {"same face across runs is one segment", {plain("ab"), plain("cd")}, false, false, "F1:abcd"},
      {"word ends at a run's blank", {plain("a "), plain("b")}, false, false, "F1:a F1:b"},
      {"heading: bold and plain runs bold, italic bold-oblique",
       {murmuro::Run{"B", true, false}, plain(" p "), murmuro::Run{"i", false, true}},
       true,
       false,
       "F2:B F2:p F4:i"},
      {"quote: bold run bold-oblique",
       {murmuro::Run{"b", true, false}, plain(" q")},
       false,
       true,
       "F4:b F3:q"},
      {"invalid UTF-8 reads as ?",
       {plain("a\xFF"
              "b")},
       false,
       false,
       "F1:a?b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(split(c.runs, c.bold, c.italic)), c.want) << c.name;
  }
}

// Characters beyond WinAnsi, with the system's fonts (the test setup
// installs Noto and a monochrome emoji font).
TEST(PdfText, SplitWordsBeyondWinAnsi) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
    int missing;
    // Where Wine's Uniscribe breaks words otherwise, or the Windows build's
    // fallback chain picks another face.
    std::string uniscribe = "";
  } cases[] = {
      {"decomposed accent composes into WinAnsi", "Cafe\u0301", "F1:Caf\xE9", 0},
      {"a mark with no composed form is shaped with its base", "q\u0303", "F1:<2>", 0},
      {"so is the letter before a mark within ASCII", "Aq\u0303z", "F1:A|F1:<2>|F1:z", 0},
      {"invisible marks vanish", "a\u200Eb\u200Fc\u2060d\u202Ae\uFEFFf", "F1:abcdef", 0},
      {"soft hyphens are break points, not hyphens", "Donau\u00ADdampf", "F1:Donau+F1:dampf", 0},
      {"ideographic space ends a word; CJK breaks between characters", "東京\u3000大阪",
       "F1:<1>+F1:<1> F1:<1>+F1:<1>", 0},
      {"Cyrillic in an installed font", "Жук", "F1:<3>", 0},
      {"Polish: WinAnsi letters stay Helvetica", "zaż", "F1:za|F1:<1>", 0},
      {"Arabic in its text face (Naskh): four joined letters; lam and alef make one glyph in "
       "Windows' chain",
       "سلام", "F1:<4>", 0, "F1:<3>"},
      {"Devanagari: the vowel sign before its consonant, a conjunct", "हिन्दी", "F1:<5>", 0},
      {"Hebrew", "שלום", "F1:<4>", 0},
      // Wine's Uniscribe knows no Thai words: there Thai breaks between
      // clusters, a leading vowel kept with its consonant.
      {"Thai breaks between words", "ภาษาไทย", "F1:<4>+F1:<3>", 0,
       "F1:<1>+F1:<1>+F1:<1>+F1:<1>+F1:<2>+F1:<1>"},
      {"beyond the basic plane", "\U0001F44D", "F1:<1>", 0},
      {"letters after an emoji are Helvetica's again", "\U0001F951ok", "F1:<1>+F1:ok", 0,
       "F1:<1>|F1:ok"},
      {"no installed font: a counted box", "a\U0010FFFDb", "F1:a|F1:[1]|F1:b", 1},
  };
  for (const Case& c : cases) {
    FontSource fonts;
    int missing = 0;
    EXPECT_EQ(show(wordsOf({plain(c.text)}, fonts, missing)),
              kUniscribe && !c.uniscribe.empty() ? c.uniscribe : c.want)
        << c.name;
    EXPECT_EQ(missing, c.missing) << c.name;
  }
}

// The face an emoji is drawn from (a symbol font) is not kept for the
// letters after it: they are drawn as they would be without it.
TEST(PdfText, AnEmojiFaceIsNotKeptForTheLettersAfterIt) {
  FontSource fonts;
  // The fonts of the segments drawn with installed faces, in order.
  auto faces = [&](const std::string& text) {
    int missing = 0;
    std::vector<std::string> out;
    for (const PdfSeg& s : wordsOf({plain(text)}, fonts, missing).segs) {
      if (s.face >= 0) out.push_back(fonts.metrics(s.face).postScriptName);
    }
    return out;
  };
  struct Case {
    std::string emoji, letters;
  } cases[] = {{"\U0001F951 ", "Жук ok zaż"}, {"\U0001F951", "Жук"}, {"\u2615 ", "zaż"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.emoji + c.letters);
    const std::vector<std::string> alone = faces(c.letters), after = faces(c.emoji + c.letters);
    ASSERT_EQ(after.size(), alone.size() + 1);
    ASSERT_NE(after[0], alone[0]) << "the letters' own face draws the emoji";
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()), alone);
  }
}

TEST(PdfText, FillLinesAtSeparatorsAndSoftHyphens) {
  auto lines = [](const std::string& text, double avail) {
    std::vector<std::string> out;
    const PdfLines lines = fill(split({plain(text)}, false, false), avail, 1000);
    for (std::size_t k = 0; k < lines.size(); ++k) out.push_back(show(lines.text, lines.line(k)));
    return out;
  };
  using Lines = std::vector<std::string>;
  // Line and paragraph separators and NEL break the line where they stand.
  EXPECT_EQ(lines("a\u2028b c\u0085d\u2029\u2029e", 1e6),
            (Lines{"F1:a", "F1:b F1:c", "F1:d", "", "F1:e"}));
  // A line broken at a soft hyphen ends with a hyphen; unbroken, the word
  // shows none.
  EXPECT_EQ(lines("Donau\u00ADdampf", 1e6), (Lines{"F1:Donau+F1:dampf"}));
  EXPECT_EQ(lines("Donau\u00ADdampf", 4000), (Lines{"F1:Donau-", "F1:dampf"}));
  // The hyphen counts: "ab Donau" fits in 4000 thousandths, "ab Donau-"
  // (4113) does not, so the break falls before "Donau".
  EXPECT_EQ(lines("ab Donau\u00ADdampf", 4000), (Lines{"F1:ab", "F1:Donau-", "F1:dampf"}));
  // After glyphs of an installed face the hyphen is a segment of its own.
  const PdfText pieces = split({plain("\u0416\u0443\u00AD\u0436\u0443")}, false, false);
  ASSERT_EQ(pieces.words.size(), 2u);
  const double first = pieces.width(pieces.words[0], 1000);
  EXPECT_EQ(lines("\u0416\u0443\u00AD\u0436\u0443", first + textWidth(0, "-") + 1),
            (Lines{"F1:<2>|F1:-", "F1:<2>"}));
}

TEST(PdfText, BreakLongCutsBetweenBytesSoEachPieceFits) {
  const double avail = 479.28, size = 10.5;
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += static_cast<char>('a' + i % 26);
  // Two faces, so cuts also fall inside and between segments.
  PdfText text = word({{letters.substr(0, 150), 0}, {letters.substr(150), 1}});
  const std::vector<PdfWord> pieces = breakLong(text, text.words[0], avail, size);
  ASSERT_GT(pieces.size(), 1u);
  std::string rejoined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PdfWord& p = pieces[i];
    const std::span<const PdfSeg> segs = text.segsOf(p);
    EXPECT_LE(text.width(p, size), avail) << "piece " << i;
    for (std::size_t k = 1; k < segs.size(); ++k) {
      EXPECT_NE(segs[k].font, segs[k - 1].font) << "piece " << i;
    }
    if (i + 1 < pieces.size()) {
      // Greedy: the next piece's first byte would not have fitted.
      const PdfSeg& next = text.segsOf(pieces[i + 1]).front();
      const double c = textWidth(next.font, text.bytesOf(next).substr(0, 1)) * size / 1000;
      EXPECT_GT(text.width(p, size) + c, avail - 1e-9) << "piece " << i;
    }
    rejoined += joined(text, p);
  }
  EXPECT_EQ(rejoined, letters);
  EXPECT_EQ(text.segsOf(pieces.back()).back().font, 1);

  // A byte wider than the room alone still makes progress: one per piece.
  PdfText wide = word({{"WWW", 0}});
  const std::vector<PdfWord> tiny = breakLong(wide, wide.words[0], 5, size);
  EXPECT_EQ(show(wide, tiny), "F1:W F1:W F1:W");
}

TEST(PdfText, FillLines) {
  // At size 1000 widths are whole numbers, so the boundary is exact:
  // "a" is 556 wide and a space 278.
  const PdfText abc = split({plain("a a a")}, false, false);
  struct Case {
    double avail;
    std::vector<int> lineLengths;
  } cases[] = {
      {556 * 3 + 278 * 2, {3}},  // exactly as wide as the room: not broken
      {556 * 3 + 278 * 2 - 1, {2, 1}},
      {556 * 2 + 278, {2, 1}},
      {556, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    const PdfLines lines = fill(abc, c.avail, 1000);
    for (std::size_t k = 0; k < lines.size(); ++k) got.push_back(lines.line(k).size());
    EXPECT_EQ(got, c.lineLengths) << "room " << c.avail;
  }

  // No words still make one (empty) line.
  const PdfLines none = fill({}, 479.28, 10.5);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none.line(0).empty());

  // An over-wide word is cut; its pieces fill lines like words, so the word
  // after it shares the last piece's line.
  const PdfLines lines =
      fill(split({plain("ab " + std::string(30, 'm') + " cd")}, false, false), 833 * 12, 1000);
  auto shown = [](const PdfLines& lines) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < lines.size(); ++k) out.push_back(show(lines.text, lines.line(k)));
    return out;
  };
  EXPECT_EQ(shown(lines), (std::vector<std::string>{"F1:ab", "F1:" + std::string(12, 'm'),
                                                    "F1:" + std::string(12, 'm'),
                                                    "F1:" + std::string(6, 'm') + " F1:cd"}));

  // Words and lines made where another block's were (their storage is
  // reused) are those made afresh.
  FontSource fonts;
  int missing = 0;
  PdfText words;
  PdfLines reused;
  for (const char* text : {"\u0416\u0443\u00AD\u0436\u0443 Donau\u00ADdampf", "ab cd"}) {
    splitWords({plain(text)}, false, false, fonts, missing, words);
    fillLines(words, 4000, 1000, reused);
  }
  EXPECT_TRUE(words.words.empty() && words.segs.empty() && words.bytes.empty());
  EXPECT_EQ(shown(reused), (std::vector<std::string>{"F1:ab F1:cd"}));
}

}  // namespace
}  // namespace murmuro
