// Plain-text, RTF and Word writers: golden output of a small document,
// the escaping tables, word wrapping and the ZIP container.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/build_config.h"
#include "base/escapes.h"
#include "base/parallel.h"
#include "tests/writers/writer_fixtures.h"
#include "base/utf8.h"
#include "writers/docx_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"
#include "writers/zip.h"

namespace murmuro {
namespace {

using fixtures::block;
using fixtures::bold;
using fixtures::italic;
using fixtures::plain;

// Lines joined with CR LF, each ended by one.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Serves both as the expected line of a kRule block and as the first visible line of the footer,
// so the small document's golden text shows it twice.
const std::string kRule60(60, '-');

// ---- Plain text ----

TEST(RenderText, SmallDocumentGolden) {
  // Bold and italic leave no trace in plain text; the words of neighbouring runs simply join. The
  // title is upper-cased and underlined to its own length, 20 characters here. The quote ends up
  // with doubled marks because the writer adds a pair around text that already carries one.
  EXPECT_EQ(renderText(fixtures::smallDocument()),
            crlf({"WEEKLY TEAM CATCH-UP",
                  "====================",
                  "",
                  "Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am",
                  "",
                  "In short: Team agreed on priorities.",
                  "",
                  "Key points",
                  "==========",
                  "",
                  " * The mobile release moves to Friday.",
                  "    * Sam & {supplier} follow-up",
                  " 2. Ship to <50> users.",
                  "",
                  "    \"\"Keep it small\\simple.\"\"",
                  "",
                  "Caf\u00e9 ideas",
                  "----------",
                  "",
                  "Later",
                  "",
                  "Bold and both",
                  "",
                  kRule60,
                  "",
                  kRule60,
                  kPublisherText}));
}

TEST(RenderText, EmptyDocumentIsTheFooterAlone) {
  // The Title is only metadata, which plain text has no place for.
  EXPECT_EQ(renderText(Document{"Not written", {}}), crlf({"", "", kRule60, kPublisherText}));
}

// The first prefix opens the first line and the next prefix opens those after it. With width 3, "a
// b c" fills a line with "a b", and "c" follows behind the two-space prefix. Runs of white space
// shrink to one space, and text without words still yields the first prefix.
TEST(WrapText, Cases) {
  struct Case {
    std::string text;
    int width;
    std::string first, next, want;
  };
  // Longer than the width of 80 used with it, so it shows that a word which cannot fit is kept
  // whole on a line of its own and not cut.
  const std::string word95(95, 'x');
  const Case cases[] = {
      {"a b c", 3, "", "  ", "a b\r\n  c"},
      {"  lead  and\ttrail\r\n ", 80, "", "", "lead and trail"},
      {"", 80, " * ", "   ", " * "},
      {" \t\n", 80, "> ", "", "> "},
      {"one " + word95 + " two", 80, "", "", "one\r\n" + word95 + "\r\ntwo"},
      {word95, 80, " * ", "   ", " * " + word95},
      // Exactly the width fits; one more character breaks.
      {"aaaa bbbb", 9, "", "", "aaaa bbbb"},
      {"aaaa bbbbb", 9, "", "", "aaaa\r\nbbbbb"},
      // Lengths count code points, not bytes.
      {"\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9", 9, "", "",
       "\u00e9\u00e9\u00e9\u00e9 \u00e9\u00e9\u00e9\u00e9"},
      {"\u4F1A\u8BAE \u7EAA\u8981", 4, "", "", "\u4F1A\u8BAE\r\n\u7EAA\u8981"},
      // A no-break space joins; an ideographic space separates.
      {"10\u00a0kg x", 5, "", "", "10\u00a0kg\r\nx"},
      {"a\u3000b", 80, "", "", "a b"},
      // Invalid UTF-8 comes out as U+FFFD, never as a broken byte.
      {"a\xFF"
       "b",
       80, "", "", "a\uFFFDb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wrapText(c.text, c.width, c.first, c.next), c.want)
        << "text \"" << c.text << "\" width " << c.width;
  }
}

// The body of a rendered text: everything before the footer.
std::string textBody(const std::vector<Block>& blocks) {
  std::string out = renderText(Document{"", blocks});
  // Works by length: the footer is the same for any body, so cutting as many bytes as an empty
  // document's output leaves the body. The writer drops the body's trailing line ends before the
  // footer, so the result ends without CR LF.
  return out.substr(0, out.size() - crlf({"", "", kRule60, kPublisherText}).size());
}

TEST(RenderText, ParagraphOfManyWordsWrapsAtEighty) {
  std::string words;
  // Gives 34 words of five bytes and 66 of three, spaces included, 368 in total. A line takes up
  // at most 81 of them, its 80 plus the space lost at the break, so at least five lines are
  // needed, which is what the check for more than four relies on.
  for (int i = 0; i < 100; ++i) words += (i % 3 ? "ab " : "word ");
  const std::string body = textBody({block(BlockKind::kParagraph, {plain(words)})});
  std::string rejoined;
  std::size_t lines = 0;
  for (std::size_t start = 0; start <= body.size(); ++lines) {
    // On the last line find returns npos, and min turns that into the body's end. The start then
    // moves two past the end, which stops the loop.
    std::size_t end = std::min(body.find("\r\n", start), body.size());
    const std::string line = body.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(line.back(), ' ') << line;
    // Puts back the space that each break replaced. The source text itself ends in a space, so the
    // space added after the last line belongs there too and the final comparison can be exact.
    rejoined += line + " ";
    start = end + 2;
  }
  EXPECT_GT(lines, 4u);
  EXPECT_EQ(rejoined, words);  // broken only between words, none lost
}

TEST(RenderText, ListsQuotesAndHeadings) {
  // Two of these and a space make 141 characters, so they cannot share a line. In the item
  // numbered 12, the prefix and this word take 75 columns and " tail." would bring them to 81,
  // which forces the break.
  const std::string long70(70, 'y');
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::string want;
  };
  // The two numbers after the runs are the item's number and its level. A level adds three spaces
  // to the one in front of the marker, so level 2 starts with seven. Lines that follow are
  // indented by the width of the marker, five columns for " 12. ". Title underlines are measured
  // after upper-casing: ß becomes SS, which makes 21 columns out of 20 letters. Underlines count
  // columns, so the combining accent adds none and a Han character or emoji adds two.
  const Case cases[] = {
      {"bullet at level 1 wraps under its text",
       {block(BlockKind::kListItem, {plain(long70 + " " + long70)}, 0, 1)},
       crlf({"    * " + long70, "      " + long70})},
      {"numbered item 12 hangs its next lines",
       {block(BlockKind::kNumberedItem, {plain(long70 + " tail.")}, 12)},
       crlf({" 12. " + long70, "     tail."})},
      {"numbered item at level 2",
       {block(BlockKind::kNumberedItem, {plain("x")}, 3, 2)},
       crlf({"       3. x"})},
      {"quote wraps at 76 and is closed by a quote mark",
       {block(BlockKind::kQuote, {plain(long70 + " " + long70)})},
       crlf({"    \"" + long70, "     " + long70 + "\"", ""})},
      {"title in full upper case: Latin, Vietnamese, Romanian, Greek, Cyrillic, special casing",
       {block(BlockKind::kTitle,
              {plain("caf\u00e9 \u00ff \u0101 \u03b1\u03c2 \u0436 stra\u00dfe")})},
       crlf({"CAF\u00c9 \u0178 \u0100 \u0391\u03a3 \u0416 STRASSE", std::string(21, '='), ""})},
      {"title in full upper case: stacked accents, hooks and commas below, Greek tonos",
       {block(BlockKind::kTitle,
              {plain("Ti\u1EBFng Vi\u1EC7t \u01A1\u01B0 \u0219\u021B \u03AC\u03CC\u03CE \uFB01")})},
       crlf({"TI\u1EBENG VI\u1EC6T \u01A0\u01AF \u0218\u021A \u0386\u038C\u038F FI",
             std::string(23, '='), ""})},
      {"underline counts display columns",
       {block(BlockKind::kHeading1, {bold("r\u00e9sume\u0301")}),
        block(BlockKind::kHeading2, {plain("\u4F1A\u8BAE \U0001F600")}),
        block(BlockKind::kHeading3, {plain("x")})},
       crlf(
           {"r\u00e9sume\u0301", "======", "", "\u4F1A\u8BAE \U0001F600", "-------", "", "x", ""})},
      {"titles and headings are one line",
       {block(BlockKind::kTitle, {plain("two\nlines")}),
        block(BlockKind::kHeading1, {plain("cr\r\nlf")}),
        block(BlockKind::kHeading3, {plain("a\nb")})},
       crlf({"TWO LINES", "=========", "", "cr lf", "=====", "", "a b", ""})},
      {"code lines are re-flowed, an empty one is a blank line",
       {block(BlockKind::kParagraph, {plain("    indented()")}),
        block(BlockKind::kParagraph, {plain("")}), block(BlockKind::kParagraph, {plain("z")})},
       crlf({"indented()", "", "", "", "z", ""})},
      {"one blank line between a list and what follows",
       {block(BlockKind::kListItem, {plain("a")}), block(BlockKind::kListItem, {plain("b")}),
        block(BlockKind::kParagraph, {plain("c")})},
       crlf({" * a", " * b", "", "c", ""})},
      {"meta is wrapped like a paragraph, rule is 60 hyphens",
       {block(BlockKind::kMeta, {italic("m")}), block(BlockKind::kRule, {})},
       crlf({"m", "", kRule60, ""})},
  };
  for (const Case& c : cases) {
    // The footer strips the body's trailing line ends, so compare without them.
    std::string want = c.want;
    while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
    EXPECT_EQ(textBody(c.blocks), want) << c.name;
  }
}

// ---- RTF ----

const std::string kRTFHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Calibri;}{\\f1\\fnil\\fcharset2 Symbol;}}\n"
    "{\\colortbl;\\red31\\green56\\blue100;\\red110\\green110\\blue110;\\red200\\green200\\blue200;}\n";

std::string rtfPageAndFooter() {
  // Lengths are in twips, 1440 to the inch: the paper is A4 and the margins are about 22 mm. The
  // right tab at 9412 is the paper width less both margins, 11906 - 2 * 1247, so it must change
  // with them for the page number to stay at the right edge.
  return std::string(
             "\\viewkind4\\paperw11906\\paperh16838\\margl1247\\margr1247\\margt1247\\margb1247\\f0\\fs22\n"
             "{\\footer\\pard\\plain\\f0\\fs17\\cf2\\tqr\\tx9412 {\\field{\\*\\fldinst HYPERLINK \"") +
         kPublisherURL + "\"}{\\fldrslt " + kPublisherText +
         "}}\\tab Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} of "
         "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}\\par}\n";
}

TEST(RenderRTF, SmallDocumentGolden) {
  EXPECT_EQ(
      renderRTF(fixtures::smallDocument()),
      kRTFHeader + "{\\info{\\title Weekly team catch-up}}\n" + rtfPageAndFooter() +
          "\\pard\\sa240\\keepn\\cf1\\b\\fs40 Weekly team catch-up\\b0\\fs22\\cf0\\par\n"
          "\\pard\\sa200\\cf2\\i\\fs20 Fieldy conversation \\u183? Tue 4 Mar 2025, 9:15 am\\i0\\fs22\\cf0\\par\n"
          "\\pard\\sa160\\sl276\\slmult1 {\\b In short: }{Team agreed on priorities.}\\par\n"
          "\\pard\\sb360\\sa120\\keepn\\cf1\\b\\fs32 Key points\\b0\\fs22\\cf0\\par\n"
          "\\pard\\li360\\fi-240\\sa60 \\u8226?\\tab {The }{\\b mobile release}{ moves to Friday.}\\par\n"
          "\\pard\\li720\\fi-240\\sa60 \\u8226?\\tab {\\b Sam}{\\i  & }{\\{supplier\\} follow-up}\\par\n"
          "\\pard\\li360\\fi-300\\sa60 2.\\tab {Ship to <50> users.}\\par\n"
          "\\pard\\li567\\ri567\\sa160\\cf2\\i {\"Keep it small\\\\simple.\"}\\i0\\cf0\\par\n"
          "\\pard\\sb240\\sa80\\keepn\\cf1\\b\\fs26 Caf\\u233? ideas\\b0\\fs22\\cf0\\par\n"
          "\\pard\\sb200\\sa60\\keepn\\b\\fs23 Later\\b0\\fs22\\par\n"
          "\\pard\\sa160\\sl276\\slmult1 {\\i Bold and }{\\b\\i both}\\par\n"
          "\\pard\\sa200\\brdrb\\brdrs\\brdrw10\\brdrcf3\\brsp20 \\par\n"
          "\\pard\\sa160\\sl276\\slmult1 \\par\n"
          "}\n");
}

TEST(RenderRTF, EmptyDocumentIsHeaderFooterAndClose) {
  // The braces in the title must come out escaped. Left bare they would open and close a group
  // inside \title, and a lone one would unbalance the groups of the whole file.
  EXPECT_EQ(renderRTF(Document{"{t}", {}}),
            kRTFHeader + "{\\info{\\title \\{t\\}}}\n" + rtfPageAndFooter() + "}\n");
}

TEST(RTFEscape, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain <&> \"'", "plain <&> \"'"},
      {"a\\b{c}d", "a\\\\b\\{c\\}d"},
      {"one\ntwo\tthree", "one\\line two\\tab three"},
      {"\u00e9", "\\u233?"},
      {"\u2022", "\\u8226?"},
      {"\u7FFF\u8000", "\\u32767?\\u-32768?"},
      {"\uFFFD", "\\u-3?"},
      {"\xFF", "\\u-3?"},
      {"\xC0\xAF", "\\u-3?\\u-3?"},           // overlong "/"
      {"\U0001F600", "\\u-10179?\\u-8704?"},  // surrogate pair
      {"\U0010FFFF", "\\u-9217?\\u-8193?"},
      {"cr\rcrlf\r\nlf\n\n", "cr\\line crlf\\line lf\\line \\line "},
      {"bel\a us\x1f del\x7f", "bel\a us\x1f del\x7f"},  // other ASCII unchanged
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(rtfEscape(in), want) << "input: " << in;
}

TEST(RenderRTF, Paragraphs) {
  struct Case {
    Block b;
    std::string want;
  };
  // The left indent grows by 360 twips a level, so level 2 stands at 1080. Headings and meta lines
  // drop the style of their runs, since the paragraph sets its own look, while a quote keeps bold
  // inside its italic. An empty run still leaves its empty group.
  const Case cases[] = {
      {block(BlockKind::kHeading1, {murmuro::Run{"styled", true, true}, plain(" heading")}),
       "\\pard\\sb360\\sa120\\keepn\\cf1\\b\\fs32 styled heading\\b0\\fs22\\cf0\\par"},
      {block(BlockKind::kListItem, {plain("x")}, 0, 2),
       "\\pard\\li1080\\fi-240\\sa60 \\u8226?\\tab {x}\\par"},
      {block(BlockKind::kNumberedItem, {plain("x")}, 7, 0),
       "\\pard\\li360\\fi-300\\sa60 7.\\tab {x}\\par"},
      {block(BlockKind::kQuote, {bold("q")}),
       "\\pard\\li567\\ri567\\sa160\\cf2\\i {\\b q}\\i0\\cf0\\par"},
      {block(BlockKind::kMeta, {bold("m\n")}),
       "\\pard\\sa200\\cf2\\i\\fs20 m\\line \\i0\\fs22\\cf0\\par"},
      // Each run its own group, with only the control words its style needs.
      {block(BlockKind::kParagraph, {plain("a"), plain("b"), bold("c"), italic("d"),
                                     murmuro::Run{"e", true, true}, plain("")}),
       "\\pard\\sa160\\sl276\\slmult1 {a}{b}{\\b c}{\\i d}{\\b\\i e}{}\\par"},
  };
  // An empty title still writes its \title group, so the prefix is the same for these documents
  // and a mismatch points to the paragraph under test.
  const std::string prefix = kRTFHeader + "{\\info{\\title }}\n" + rtfPageAndFooter();
  for (const Case& c : cases) {
    EXPECT_EQ(renderRTF(Document{"", {c.b}}), prefix + c.want + "\n}\n") << blockKindName(c.b.kind);
  }
}

// Hebrew and Devanagari keep their size, bold and italic as their own
// associated properties, in fonts of their own; a Hebrew paragraph runs
// right to left.
TEST(RenderRTF, ComplexScriptsCarryTheirOwnLook) {
  const std::string rtf =
      renderRTF(Document{"",
                         {block(BlockKind::kTitle, {plain("\u05E9\u05DC\u05D5\u05DD")}),
                          block(BlockKind::kParagraph, {plain("Say "), bold("\u0928\u092E")})}});
  // The numbers tie the parts together: \af2 and \af3 in the text have to be the fonts entered as
  // f2 and f3 in the table. \ab and \afs repeat bold and size for complex scripts, because \b and
  // \fs do not reach them. The size follows the paragraph, \afs40 in the title and \afs22 in body
  // text. Plain Latin such as "Say " needs no font switch.
  for (
      const char* want : {
          "{\\f2\\fnil\\fcharset0 Noto Sans Hebrew;}{\\f3\\fnil\\fcharset0 Noto Sans Devanagari;}}",
          "\\pard\\rtlpar\\sa240\\keepn\\cf1\\b\\fs40 "
          "{\\rtlch\\af2\\ab\\afs40 \\u1513?\\u1500?\\u1493?\\u1501?}\\b0",
          "\\pard\\sa160\\sl276\\slmult1 {Say }{\\b {\\ltrch\\af3\\ab\\afs22 \\u2344?\\u2350?}}\\par",
      }) {
    EXPECT_NE(rtf.find(want), std::string::npos) << want << "\nin:\n" << rtf;
  }
}

// Han in a run of its own, or parted from the paragraph's kana by Latin,
// takes the kana's Japanese forms, as the PDF draws it, not those of the
// computer's language or of its own characters (東 is written so only in
// Traditional Chinese).
TEST(RenderRTF, HanTakesTheFormsOfItsParagraphsKana) {
  const std::string rtf = renderRTF(
      Document{"",
               {block(BlockKind::kParagraph, {bold("\u6771\u4EAC"), plain("\u306E\u5927\u5B66")}),
                block(BlockKind::kMeta, {plain("\u6771\u4EAC Tokyo \u306E\u5927\u5B66")})}});
  // Looking for names in the whole output is enough, because the font table starts with just
  // Calibri and Symbol, and a CJK face turns up when some text calls for it. A single Han run
  // judged apart from its paragraph would therefore bring in another face name and fail here.
  EXPECT_NE(rtf.find("Noto Sans CJK JP"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("Noto Sans CJK TC"), std::string::npos) << rtf;
  EXPECT_EQ(rtf.find("Noto Sans CJK SC"), std::string::npos) << rtf;
}

// ---- Word ----

TEST(XMLEscape, Table) {
  // Tab, CR and LF turn into one space apiece, while other control characters and U+FFFE and
  // U+FFFF, which XML 1.0 does not allow, are dropped. Malformed input gives one U+FFFD per byte,
  // so a sequence cut short after two bytes gives two. The decoder must not swallow what follows a
  // broken sequence: in the last row the ampersand after three stray bytes is still escaped. The
  // NUL is appended as a char because a literal used as a C string would end there.
  const std::pair<std::string, std::string> cases[] = {
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
      {"t\tc\rl\n", "t c l "},
      {std::string("bel\a nul") + '\0' + " us\x1f del\x7f", "bel nul us del\x7f"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", ""},                          // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                          // U+FFFD stays
      {"\xFF", "\xEF\xBF\xBD"},                                  // stray byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\u00e9\u4F1A\U0001F600\u0645", "\u00e9\u4F1A\U0001F600\u0645"},
      {"e\u0301 \u0915\u094D\u0937 \U0001F44D\U0001F3FD",
       "e\u0301 \u0915\u094D\u0937 \U0001F44D\U0001F3FD"},
      {"\U0001F600\xF0\x9F\x98&",
       "\U0001F600\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD&amp;"},  // cut short
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(xmlEscape(in), want) << "input: " << in;
}

// Random bytes from the troublesome ranges: the same as escaping code point
// by code point.
TEST(XMLEscape, RandomBytesAsCodePointByCodePoint) {
  // The fixed seed makes a failing string come back on the next run.
  std::mt19937 rng(19);
  // Mixes lead bytes, continuation bytes and bytes that are not valid in UTF-8 with characters
  // that need escaping. EF BF BD and EF BF BF can both arise, so the replacement character that
  // stays and the noncharacter that is dropped are within reach.
  const unsigned char pool[] = {'a',  '&',  '<',  '"',  '\t', 0x01, 0x7F, 0x80, 0xA8, 0xBD,
                                0xBF, 0xC0, 0xC3, 0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xFF};
  for (int n = 0; n < 20000; ++n) {
    // Lengths run from 0 to 9, so the empty string and sequences cut off by the end of the string
    // are covered.
    std::string s(rng() % 10, '\0');
    for (char& c : s) c = static_cast<char>(pool[rng() % sizeof pool]);
    std::string want;
    // Decoding first and escaping the code points one at a time gives a result that cannot depend
    // on neighbours. Any shortcut xmlEscape takes over longer stretches has to agree with it.
    for (char32_t c : toCodePoints(s)) want += xmlEscape(fromCodePoints(std::u32string(1, c)));
    ASSERT_EQ(xmlEscape(s), want);
  }
}

TEST(DocxRuns, StylesInOrderAndNoMerging) {
  // An empty run still produces its w:r, and neighbouring runs stay apart. The xml:space attribute
  // makes Word keep spaces at the ends of a run, without which words in adjoining runs could close
  // up.
  EXPECT_EQ(docxRuns({murmuro::Run{"x", true, true}, plain("a"), plain(""), italic("<i>")}),
            "<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t xml:space=\"preserve\">x</w:t></w:r>"
            "<w:r><w:t xml:space=\"preserve\">a</w:t></w:r>"
            "<w:r><w:t xml:space=\"preserve\"></w:t></w:r>"
            "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">&lt;i&gt;</w:t></w:r>");
  EXPECT_EQ(docxPara("Normal", "", ""), "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr></w:p>");
}

// A run is cut where its script changes; complex and East Asian stretches
// name their script's face and language and carry their own bold, italic
// and direction.
TEST(DocxRuns, ComplexScriptsCarryTheirOwnLook) {
  struct Case {
    murmuro::Run run;
    std::string want;
  } cases[] = {
      {bold("\u05E9\u05DC\u05D5\u05DD, world"),
       "<w:r><w:rPr><w:rFonts w:cs=\"Noto Sans Hebrew\" w:hint=\"cs\"/><w:b/><w:bCs/><w:rtl/>"
       "<w:lang w:bidi=\"he-IL\"/></w:rPr><w:t xml:space=\"preserve\">\u05E9\u05DC\u05D5\u05DD, </w:t></w:r>"
       "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">world</w:t></w:r>"},
      {italic("\u0928\u092E"),
       "<w:r><w:rPr><w:rFonts w:cs=\"Noto Sans Devanagari\" w:hint=\"cs\"/><w:i/><w:iCs/>"
       "<w:lang w:bidi=\"hi-IN\"/></w:rPr><w:t xml:space=\"preserve\">\u0928\u092E</w:t></w:r>"},
      {plain("\u6771\u4EAC\u3068"),
       "<w:r><w:rPr><w:rFonts w:eastAsia=\"Noto Sans CJK JP\" w:hint=\"eastAsia\"/>"
       "<w:lang w:eastAsia=\"ja-JP\"/></w:rPr><w:t xml:space=\"preserve\">\u6771\u4EAC\u3068</w:t></w:r>"},
  };
  for (const Case& c : cases) EXPECT_EQ(docxRuns({c.run}), c.want) << c.run.text;
  // Han in a run of its own takes the forms of the paragraph's kana.
  const std::string stem = docxRuns({bold("\u6771\u4EAC"), plain("\u306E\u5927\u5B66")});
  EXPECT_EQ(stem.find("CJK TC"), std::string::npos) << stem;
  EXPECT_NE(stem.find("<w:rFonts w:eastAsia=\"Noto Sans CJK JP\" w:hint=\"eastAsia\"/><w:b/>"),
            std::string::npos)
      << stem;
}

// A reader of ZIP archives written against the format, not against ZipWriter:
// it walks the central directory and inflates every entry.
struct Entry {
  std::string name, data;
  // The extra length is the sum from the central and the local header, so a zero stands for both.
  std::uint16_t method, time, date, extraLength;
};

std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  // Goes from the highest byte down, as ZIP numbers are little-endian: the bytes 50 4B 05 06 give
  // 0x06054b50. Reading through at() throws on an offset past the end, so a broken archive fails
  // the test and does not read stray memory.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

std::vector<Entry> readZip(const std::string& zip) {
  std::vector<Entry> entries;
  // The end record is 22 bytes when the archive has no comment, so it is found by position and not
  // by a search. An archive with a comment would fail the signature check below. Offset 10 in the
  // record holds the number of entries and offset 16 the start of the central directory.
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(le(zip, end, 4), 0x06054b50u);
  const std::uint32_t count = le(zip, end + 10, 2);
  std::size_t at = le(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
    Entry e;
    e.method = static_cast<std::uint16_t>(le(zip, at + 10, 2));
    e.time = static_cast<std::uint16_t>(le(zip, at + 12, 2));
    e.date = static_cast<std::uint16_t>(le(zip, at + 14, 2));
    const std::uint32_t crc = le(zip, at + 16, 4), packed = le(zip, at + 20, 4),
                        size = le(zip, at + 24, 4);
    // Offset 42 of a central header points to the entry's local header, whose fixed part is 30
    // bytes against 46 here.
    const std::uint32_t nameLength = le(zip, at + 28, 2), local = le(zip, at + 42, 4);
    e.extraLength = static_cast<std::uint16_t>(le(zip, at + 30, 2) + le(zip, local + 28, 2));
    e.name = zip.substr(at + 46, nameLength);
    EXPECT_EQ(zip.substr(local + 30, nameLength), e.name);
    e.data.resize(size);
    z_stream zs{};
    // Negative window bits mean raw Deflate, without the zlib header and checksum, which is how
    // ZIP stores its data.
    inflateInit2(&zs, -15);
    // Takes the data to begin right after the local name, which holds as long as the local header
    // has no extra field.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + local + 30 + nameLength));
    zs.avail_in = packed;
    zs.next_out = reinterpret_cast<Bytef*>(e.data.data());
    zs.avail_out = size;
    // The output buffer is exactly the size the directory states, so reaching the end of the
    // stream also shows that the data is not longer than that. The CRC check after it would catch
    // shorter or altered data.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END) << e.name;
    inflateEnd(&zs);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), size), crc) << e.name;
    entries.push_back(std::move(e));
    // Steps over the fixed 46 bytes, the name, the extra field and the entry's comment to reach
    // the next central header.
    at += 46 + nameLength + le(zip, at + 30, 2) + le(zip, at + 32, 2);
  }
  return entries;
}

TEST(RenderDOCX, PackageOfElevenPartsInOrder) {
  // 09:15:42.5 at UTC+10 is 23:15:42 the day before in UTC.
  Result<std::string> docx =
      renderDOCX(fixtures::smallDocument(), fromCivil(2025, 3, 4, 9, 15, 42, 500000000, 36000));
  ASSERT_TRUE(docx.ok()) << docx.error().text();
  const std::vector<Entry> entries = readZip(*docx);
  std::vector<std::string> names;
  std::map<std::string, std::string> parts;
  for (const Entry& e : entries) {
    names.push_back(e.name);
    parts[e.name] = e.data;
    EXPECT_EQ(e.method, 8) << e.name;
    // The OR is zero when all three are, so the headers carry no time and the same document with
    // the same creation time can give the same bytes. The rfind with position 0 below it is a test
    // for how the part begins.
    EXPECT_EQ(e.time | e.date | e.extraLength, 0) << e.name;
    EXPECT_EQ(e.data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n", 0),
              0u)
        << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                       "word/footer1.xml", "word/_rels/footer1.xml.rels", "word/document.xml",
                       "word/styles.xml", "word/numbering.xml", "word/settings.xml",
                       "docProps/core.xml", "docProps/app.xml"}));
  const std::string& core = parts["docProps/core.xml"];
  EXPECT_NE(
      core.find(
          "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2025-03-03T23:15:42Z</dcterms:created>"
          "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2025-03-03T23:15:42Z</dcterms:modified>"),
      std::string::npos)
      << core;
}

TEST(RenderDOCX, StampedWithTheCurrentTimeInUTC) {
  // The stamp holds whole seconds, so reading the clock in whole seconds on both sides bounds it
  // without any tolerance, however slow the rendering is.
  const std::int64_t before = std::time(nullptr);
  Result<std::string> docx = renderDOCX(Document{});
  const std::int64_t after = std::time(nullptr);
  ASSERT_TRUE(docx.ok());
  std::string core;
  for (Entry& e : readZip(*docx)) {
    if (e.name == "docProps/core.xml") core = e.data;
  }
  const std::string tag = "<dcterms:created xsi:type=\"dcterms:W3CDTF\">";
  const std::size_t at = core.find(tag);
  ASSERT_NE(at, std::string::npos) << core;
  int y, mo, d, h, mi, s;
  char z = 0;
  // Seven conversions include the letter after the seconds, so a stamp without a zone letter fails
  // here, and the check for Z then rules out any other one.
  ASSERT_EQ(std::sscanf(core.c_str() + at + tag.size(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d,
                        &h, &mi, &s, &z),
            7);
  EXPECT_EQ(z, 'Z');
  const std::int64_t stamped = fromCivil(y, mo, d, h, mi, s, 0, 0).unixSeconds;
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST(RenderDOCX, BodyOfEachKind) {
  // The 12 is not written as text. It has to show up in numbering.xml as the start value of that
  // list's own w:num, under the level the paragraph names. The bullet gets a w:num too, at level 2
  // with a start of 1, which is why the two paragraphs refer to ids 1 and 2.
  const Document doc{"&<>\"'",
                     {
                         block(BlockKind::kListItem, {plain("a")}, 0, 2),
                         block(BlockKind::kNumberedItem, {bold("b")}, 12, 0),
                         block(BlockKind::kParagraph, {}),
                         block(BlockKind::kRule, {}),
                     }};
  Result<std::string> docx = renderDOCX(doc, fromCivil(2025, 1, 1, 0, 0, 0, 0, 0));
  ASSERT_TRUE(docx.ok());
  std::map<std::string, std::string> parts;
  // The vector that readZip returns lives until the loop ends, so moving the data out of its
  // entries is allowed and saves a copy of the parts.
  for (Entry& e : readZip(*docx)) parts[e.name] = std::move(e.data);
  const std::string& body = parts["word/document.xml"];
  const std::string open = "<w:body>", close = "<w:sectPr>";
  const std::size_t from = body.find(open) + open.size();
  EXPECT_EQ(
      body.substr(from, body.find(close) - from),
      "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/>"
      "<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
      "<w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"ListNumber\"/>"
      "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr></w:pPr>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">b</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr></w:p>"
      "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"C8C8C8\"/>"
      "</w:pBdr><w:spacing w:after=\"240\"/></w:pPr></w:p>");
  EXPECT_NE(parts["docProps/core.xml"].find("<dc:title>&amp;&lt;&gt;&quot;'</dc:title>"),
            std::string::npos);
  const std::string& numbering = parts["word/numbering.xml"];
  EXPECT_NE(numbering.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
                           "<w:lvlOverride w:ilvl=\"2\"><w:startOverride w:val=\"1\"/>"),
            std::string::npos);
  EXPECT_NE(numbering.find("<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/>"
                           "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"12\"/>"),
            std::string::npos);
}

// A body far longer than the pieces it is made and compressed in comes out
// whole and in order.
// A bold Hebrew run carries w:rtl and w:bCs inside a w:bidi paragraph.
TEST(RenderDOCX, RightToLeftParagraph) {
  Result<std::string> docx =
      renderDOCX(Document{"", {block(BlockKind::kParagraph, {bold("\u05E9\u05DC\u05D5\u05DD")})}},
                 fromCivil(2025, 1, 1, 0, 0, 0, 0, 0));
  ASSERT_TRUE(docx.ok());
  std::string body;
  for (Entry& e : readZip(*docx)) {
    if (e.name == "word/document.xml") body = std::move(e.data);
  }
  // Two settings work together: w:bidi turns the paragraph, which governs its alignment and the
  // order of its runs, and w:rtl marks the run's own characters as right to left.
  EXPECT_NE(body.find("<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:bidi/></w:pPr>"
                      "<w:r><w:rPr><w:rFonts w:cs=\"Noto Sans Hebrew\" w:hint=\"cs\"/>"
                      "<w:b/><w:bCs/><w:rtl/>"),
            std::string::npos)
      << body;
}

TEST(RenderDOCX, LongBodyIsWholeAndInOrder) {
  Document doc{"Long", {}};
  constexpr int kParagraphs = 20000;
  for (int i = 0; i < kParagraphs; ++i) {
    doc.blocks.push_back(block(BlockKind::kParagraph, {plain("paragraph " + std::to_string(i))}));
  }
  Result<std::string> docx = renderDOCX(doc, fromCivil(2025, 1, 1, 0, 0, 0, 0, 0));
  ASSERT_TRUE(docx.ok()) << docx.error().text();
  std::string body;
  for (Entry& e : readZip(*docx)) {
    if (e.name == "word/document.xml") body = std::move(e.data);
  }
  // Guards the premise: if the markup shrank below 1 MiB, the test would no longer be about a long
  // body.
  ASSERT_GT(body.size(), 1u << 20);
  std::size_t at = 0;
  for (int i = 0; i < kParagraphs; ++i) {
    // The angle brackets close off the number, so the search for paragraph 1 cannot stop at
    // paragraph 10.
    const std::string text = ">paragraph " + std::to_string(i) + "<";
    const std::size_t found = body.find(text, at);
    ASSERT_NE(found, std::string::npos) << i;
    // The last paragraph start before this text has to be the first one after the previous text.
    // If a paragraph were repeated or slipped in between, the two positions would differ.
    ASSERT_EQ(body.rfind("<w:p>", found), body.find("<w:p>", at)) << "paragraph " << i;
    at = found + text.size();
  }
  EXPECT_TRUE(body.ends_with("</w:sectPr></w:body></w:document>"));
}

// A long body rendered inside a piece of the pool, where its compression
// can only start after the whole body is made, is the same file: the body's
// maker must not wait for a compression that has not started.
TEST(RenderDOCX, LongBodyInsideThePoolIsTheSameFile) {
  Document doc{"Long", {}};
  for (int i = 0; i < 40000; ++i) {
    doc.blocks.push_back(block(BlockKind::kParagraph, {plain("paragraph " + std::to_string(i))}));
  }
  // One creation time is shared by the three renderings, since a stamp taken from the clock could
  // differ between them and spoil the comparison of bytes.
  const Timestamp created = fromCivil(2025, 1, 1, 0, 0, 0, 0, 0);
  Result<std::string> direct = renderDOCX(doc, created);
  ASSERT_TRUE(direct.ok()) << direct.error().text();
  // The optionals provide a slot per index before there is a result to put in it. The pieces write
  // to different slots, so they need no lock.
  std::vector<std::optional<Result<std::string>>> inside(2);
  parallelFor(inside.size(), [&](std::size_t i) { inside[i] = renderDOCX(doc, created); });
  for (const std::optional<Result<std::string>>& docx : inside) {
    ASSERT_TRUE(docx->ok()) << docx->error().text();
    EXPECT_TRUE(**docx == *direct);
  }
}

// ---- ZIP ----

// Markup-like text, as the Word body is.
std::string bodyLike(std::size_t bytes) {
  // The fixed seed gives the same bytes for the same size on every call. Numbers that compress
  // poorly are mixed with tags and repeated letters that compress well. The final resize may cut
  // through a tag, which does no harm as the data is handled as mere bytes.
  std::mt19937 random(7);
  std::string data;
  while (data.size() < bytes) {
    data += "<w:p><w:r><w:t>" + std::to_string(random()) + " words " +
            std::string(random() % 40, static_cast<char>('a' + random() % 26)) +
            "</w:t></w:r></w:p>";
  }
  data.resize(bytes);
  return data;
}

// `data` as one raw Deflate stream at the default level, as zlib makes it.
std::string oneStream(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // With room for deflateBound bytes, a single call with Z_FINISH is sure to complete the stream.
  // What is left in avail_out is then cut off.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

std::string inflated(const std::string& deflated, std::size_t size) {
  // The caller has to pass the exact original size: a stream that holds more runs out of room and
  // does not report its end.
  std::string out(size, '\0');
  z_stream zs{};
  inflateInit2(&zs, -15);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  zs.avail_in = static_cast<uInt>(deflated.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u);  // the stream ends where the entry does
  inflateEnd(&zs);
  return out;
}

// An entry of one block is the one stream zlib makes of it, as before; a
// longer one, compressed in blocks, is one stream too, that gives the data
// back with its CRC, and is less than half a percent larger.
TEST(PackEntry, OneStreamOfTheDataHoweverLong) {
  // The sizes sit on the edges: nothing, less than a block, exactly one, one byte over, exactly
  // two, and a long entry.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, kEntryBlock, kEntryBlock + 1,
                           2 * kEntryBlock, std::size_t{3000000}}) {
    const std::string data = bodyLike(size);
    const Result<PackedEntry> entry = packEntry(data);
    ASSERT_TRUE(entry.ok()) << size;
    const std::string whole = oneStream(data);
    // Identical bytes are expected up to one block. Beyond that the cuts between blocks change the
    // stream, so it is judged by what it inflates to and by its size.
    if (size <= kEntryBlock) {
      EXPECT_TRUE(entry->deflated == whole) << size;
    }
    EXPECT_TRUE(inflated(entry->deflated, size) == data) << size;
    EXPECT_EQ(entry->crc, crc32(0, reinterpret_cast<const Bytef*>(data.data()), size)) << size;
    EXPECT_EQ(entry->size, size);
    // The 16 bytes are slack for tiny entries, where half a percent comes to less than a byte.
    EXPECT_LE(entry->deflated.size(), whole.size() * 1.005 + 16) << size;
  }
}

// Packed from pieces as they come, an entry is the one packEntry makes of
// the whole, wherever the cuts fall and however many threads compress it:
// none beside the maker (which then compresses every block itself, never
// holding more than a few), one, or several.
TEST(EntryPacker, SameEntryHoweverCutAndHoweverManyThreads) {
  const std::string data = bodyLike(3000000);
  const Result<PackedEntry> whole = packEntry(data);
  ASSERT_TRUE(whole.ok());
  // A cut of 777 bytes falls out of step with the blocks and leaves a last piece of 3 bytes out of
  // 3000000, while the last value hands over everything in one piece.
  for (std::size_t cut : {std::size_t{777}, std::size_t{65536}, kEntryBlock, data.size()}) {
    for (int threads : {0, 1, 2, 7}) {
      EntryPacker packer;
      std::vector<std::thread> compressing;
      // The threads start before there is any data, so compress() has to wait for blocks until the
      // packer is closed.
      for (int t = 0; t < threads; ++t) compressing.emplace_back([&] { packer.compress(); });
      for (std::size_t at = 0; at < data.size(); at += cut) {
        packer.add(std::string_view(data).substr(at, cut));
      }
      packer.close();
      // The order matters: close() says that no more pieces come, this call helps with the blocks
      // still left, and with no other threads it is what finishes them. The joins must come before
      // finish(), because the threads use the packer by reference and may still be compressing a
      // block.
      packer.compress();
      for (std::thread& t : compressing) t.join();
      const Result<PackedEntry> pieces = packer.finish();
      ASSERT_TRUE(pieces.ok()) << cut << " " << threads;
      EXPECT_TRUE(pieces->deflated == whole->deflated) << cut << " " << threads;
      EXPECT_EQ(pieces->crc, whole->crc) << cut << " " << threads;
      EXPECT_EQ(pieces->size, whole->size) << cut << " " << threads;
    }
  }
}

TEST(ZipWriter, RefusesMoreEntriesThanTheFormatCounts) {
  ZipWriter zip;
  Result<PackedEntry> empty = packEntry("");
  ASSERT_TRUE(empty.ok());
  // The end record counts entries in 16 bits, so 65535 is the largest number it can hold. The
  // writer accepts the repeated name, which lets one packed entry serve for them all.
  for (int i = 0; i < 65535; ++i) ASSERT_FALSE(zip.add("e", *empty)) << i;
  Error err = zip.add("one-too-many", *empty);
  EXPECT_TRUE(err);
  EXPECT_NE(err.text().find("one-too-many"), std::string::npos) << err.text();
  // A refused entry must leave the writer usable: the archive still closes, and its count, at
  // offset 10 of the 22-byte end record, is that of the entries accepted.
  Result<std::string> archive = zip.finish();
  ASSERT_TRUE(archive.ok());
  EXPECT_EQ(le(*archive, archive->size() - 22 + 10, 2), 65535u);
}

TEST(ZipWriter, EmptyArchiveIsJustTheEndRecord) {
  ZipWriter zip;
  Result<std::string> archive = zip.finish();
  ASSERT_TRUE(archive.ok());
  // The signature and 18 zero bytes make up the 22-byte end record: its counts, directory size,
  // directory offset and comment length are zero.
  EXPECT_EQ(*archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

}  // namespace
}  // namespace murmuro
