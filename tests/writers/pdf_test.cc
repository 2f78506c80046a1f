#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/build_config.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "fonts/font_source.h"
#include "tests/support/blocks.h"
#include "writers/pdf_text.h"
#include "writers/pdf_writer.h"

namespace murmuro {
namespace {

using test::block;
using test::plain;

Document doc(std::vector<Block> blocks, std::string title = "T") {
  return Document{std::move(title), std::move(blocks)};
}

// A paragraph long enough to fill `lines` lines of body text.
Block paragraph(int lines) {
  std::string text;
  // Eleven of these words fill a line of 479.28 points at 10.5.
  for (int i = 0; i < lines * 11; ++i) text += "abcdefg ";
  return block(BlockKind::kParagraph, {plain(text)});
}

std::string inflateAll(std::string_view in) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END) << "not a complete zlib stream";
  inflateEnd(&z);
  return out;
}

struct Stream {
  std::size_t begin;   // offset of the compressed bytes
  std::size_t length;  // as /Length gives it
  std::string content;
};

// The page content streams of a rendered file, in file order.
std::vector<Stream> streams(const std::string& pdf) {
  static const std::regex head(R"(<< /Length (\d+) /Filter /FlateDecode >>\nstream\n)");
  std::vector<Stream> out;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), head); it != std::sregex_iterator();
       ++it) {
    Stream s;
    s.begin = it->position() + it->length();
    s.length = std::stoul((*it)[1]);
    EXPECT_EQ(pdf.compare(s.begin + s.length, 11, "\nendstream\n"), 0)
        << "/Length does not end at endstream";
    s.content = inflateAll(std::string_view(pdf).substr(s.begin, s.length));
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> pages(const Document& d) {
  std::vector<std::string> out;
  for (Stream& s : streams(renderPDF(d))) out.push_back(std::move(s.content));
  return out;
}

// One text-showing operation of a content stream.
struct Show {
  int font;              // the resource number: 1 for /F1, 0 for an embedded font
  std::string resource;  // "F1", "E1"
  double size, x, y;
  std::string xs, ys;  // with two decimals
  std::string text;    // a literal string's inside, escapes kept; a hex
                       // string's digits (for TJ, the first string's)
};

// A stroked line: "G w x1 y1 m x2 y2 l S", the grey and width as set last.
struct Stroke {
  std::string gray, width, x1, y1, x2, y2;
};

// A content stream read as a viewer reads it, as far as these tests need:
// the text state that Tf, Tm and Td set, and the stroke state that G and w
// set, for the text shown and the lines stroked.
struct Content {
  std::vector<Show> shows;
  std::vector<Stroke> strokes;
};

std::string twoDecimals(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

Content readContent(const std::string& content) {
  Content out;
  std::vector<std::string> operands;
  std::string resource, gray, width;
  double size = 0, originX = 0, originY = 0, lineX = 0, lineY = 0;
  std::vector<std::string> path;
  auto show = [&](const std::string& operand) {
    Show s;
    s.resource = resource;
    s.font = resource.size() > 1 && resource[0] == 'F' ? std::stoi(resource.substr(1)) : 0;
    s.size = size;
    s.x = originX + lineX;
    s.y = originY + lineY;
    s.xs = twoDecimals(s.x);
    s.ys = twoDecimals(s.y);
    std::string first = operand;
    if (first[0] == '[') first = first.substr(1, first.find_first_of(")>", 1));
    s.text = first.substr(1, first.size() - 2);
    out.shows.push_back(s);
  };
  for (std::size_t i = 0; i < content.size();) {
    const char c = content[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (c == '(') {
      while (content[end] != ')') end += content[end] == '\\' ? 2 : 1;
      ++end;
    } else if (c == '<' || c == '[') {
      end = content.find(c == '<' ? '>' : ']', i) + 1;
      // An array's strings may hold "]" only escaped; none of these do.
    } else {
      while (end < content.size() && !std::isspace(static_cast<unsigned char>(content[end]))) ++end;
    }
    const std::string token = content.substr(i, end - i);
    i = end;
    const bool operand = c == '(' || c == '<' || c == '[' || c == '/' || c == '-' || c == '.' ||
                         std::isdigit(static_cast<unsigned char>(c));
    if (operand) {
      operands.push_back(token);
      continue;
    }
    auto num = [&](std::size_t k) { return std::stod(operands[k]); };
    if (token == "BT") {
      originX = originY = lineX = lineY = 0;
    } else if (token == "Tf") {
      resource = operands[0].substr(1);
      size = num(1);
    } else if (token == "Tm") {
      originX = num(4);
      originY = num(5);
      lineX = lineY = 0;
    } else if (token == "Td") {
      lineX += num(0);
      lineY += num(1);
    } else if (token == "Tj" || token == "TJ") {
      show(operands[0]);
    } else if (token == "G") {
      gray = operands[0];
    } else if (token == "w") {
      width = operands[0];
    } else if (token == "m" || token == "l") {
      if (token == "m") path.clear();
      path.push_back(operands[0]);
      path.push_back(operands[1]);
    } else if (token == "S" && path.size() == 4) {
      out.strokes.push_back({gray, width, path[0], path[1], path[2], path[3]});
      path.clear();
    }
    operands.clear();
  }
  return out;
}

std::vector<Show> shows(const std::string& content) { return readContent(content).shows; }

// The shows of a page's text without the footer, which sits at height 34.
std::vector<Show> bodyShows(const std::string& content) {
  std::vector<Show> out;
  for (Show& s : shows(content)) {
    if (s.y != 34) out.push_back(std::move(s));
  }
  return out;
}

std::vector<Stroke> strokes(const std::string& content) { return readContent(content).strokes; }

// The distinct baselines of `all`, in order: one per line of text.
std::vector<double> baselines(const std::vector<Show>& all) {
  std::vector<double> out;
  for (const Show& s : all) {
    if (out.empty() || out.back() != s.y) out.push_back(s.y);
  }
  return out;
}

// The first show whose text starts with `prefix`, if any.
std::optional<Show> find(const std::vector<Show>& all, const std::string& prefix) {
  for (const Show& s : all) {
    if (s.text.rfind(prefix, 0) == 0) return s;
  }
  return std::nullopt;
}

// The file with each stream's bytes replaced by its inflated content and
// the numbers that depend on the compressor masked, non-ASCII bytes as \xNN.
std::string normalized(const std::string& pdf) {
  std::string out;
  std::size_t at = 0;
  for (const Stream& s : streams(pdf)) {
    std::string before = pdf.substr(at, s.begin - at);
    before = std::regex_replace(before, std::regex(R"(/Length \d+)"), "/Length #");
    out += before + s.content;
    at = s.begin + s.length;
  }
  std::string rest = pdf.substr(at);
  rest = std::regex_replace(rest, std::regex(R"(\d{10} 00000 n)"), "########## 00000 n");
  rest = std::regex_replace(rest, std::regex(R"(startxref\n\d+)"), "startxref\n#");
  out += rest;
  std::string ascii;
  for (char c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      ascii += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      ascii += std::string("\\x") + kHex[b >> 4] + kHex[b & 15];
    }
  }
  return ascii;
}

TEST(PdfWriter, GoldenSmallDocument) {
  if (std::string(kPublisherText) != "murmuro.example" ||
      std::string(kPublisherURL) != "https://murmuro.example/") {
    GTEST_SKIP() << "the golden file holds the default publisher link";
  }
  Block mixed = block(BlockKind::kParagraph);
  mixed.runs = {{"Plain (", false, false},
                {"bold", true, false},
                {") and ", false, false},
                {"italic", false, true},
                {" \\ end", false, false}};
  // Helvetica text only, so that the file is the same on both builds.
  Block li = block(BlockKind::kListItem, {plain("Call Zo\u00eb \u2013 today")});
  Block oli = block(BlockKind::kNumberedItem, {plain("Second")});
  oli.num = 2;
  const Document d =
      doc({block(BlockKind::kTitle, {plain("Weekly sync")}),
           block(BlockKind::kMeta, {plain("Sample \u00b7 conversation")}),
           block(BlockKind::kHeading2, {plain("Summary")}), mixed, li, oli,
           block(BlockKind::kQuote, {plain("Quoted words")}), block(BlockKind::kRule),
           block(BlockKind::kParagraph, {plain("After the rule.")})},
          "Weekly sync");
  const std::string got = normalized(renderPDF(d, fromCivil(2025, 3, 4, 9, 15, 0, 0, 36000)));

  const std::string path = std::string(PDF_GOLDEN_DIR) + "/small.pdf.txt";
  if (std::getenv("MURMURO_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << got;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << path << "; run with MURMURO_UPDATE_GOLDEN=1 to write it";
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

TEST(PdfWriter, XrefOffsetsPointAtTheirObjects) {
  std::vector<Block> blocks;
  for (int i = 0; i < 3; ++i) blocks.push_back(paragraph(60));
  const std::string pdf = renderPDF(doc(blocks));

  const std::size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const std::size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  std::istringstream table(pdf.substr(xref + 5));
  int first = -1, count = 0;
  table >> first >> count;
  EXPECT_EQ(first, 0);
  const std::size_t entries = pdf.find('\n', xref + 5) + 1;
  EXPECT_EQ(pdf.compare(entries, 20, "0000000000 65535 f \n"), 0);
  for (int obj = 1; obj < count; ++obj) {
    const std::string entry = pdf.substr(entries + 20 * obj, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << "entry " << obj;
    const std::size_t off = std::stoul(entry.substr(0, 10));
    const std::string head = std::to_string(obj) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(off, head.size(), head), 0) << "object " << obj;
    if (obj == 1) {
      EXPECT_EQ(off, 15u);
    }
  }
  EXPECT_EQ(pdf.compare(entries + 20 * count, 8, "trailer\n"), 0);
  EXPECT_NE(pdf.find("<< /Size " + std::to_string(count) + " /Root 1 0 R /Info 7 0 R >>"),
            std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
}

TEST(PdfWriter, ObjectsForEmptyAndThreePageDocuments) {
  const std::string empty = renderPDF(Document{});
  EXPECT_EQ(empty.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_NE(empty.find("/Kids [8 0 R] /Count 1"), std::string::npos);
  EXPECT_NE(empty.find("xref\n0 10\n"), std::string::npos);
  EXPECT_NE(empty.find("<< /Size 10 "), std::string::npos);
  EXPECT_NE(empty.find("/Title <FEFF>"), std::string::npos);
  const std::vector<std::string> emptyPages = pages(Document{});
  ASSERT_EQ(emptyPages.size(), 1u);
  EXPECT_TRUE(bodyShows(emptyPages[0]).empty());
  EXPECT_EQ(strokes(emptyPages[0]).size(), 1u);  // the footer rule

  const Document three = doc({paragraph(60), paragraph(60)});
  const std::string pdf = renderPDF(three);
  ASSERT_EQ(pages(three).size(), 3u);
  EXPECT_NE(pdf.find("/Kids [8 0 R 10 0 R 12 0 R] /Count 3"), std::string::npos);
  EXPECT_NE(pdf.find("10 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 "
                     "595.28 841.89] /Resources << /Font << /F1 3 0 R /F2 4 0 "
                     "R /F3 5 0 R /F4 6 0 R >> >> /Annots"),
            std::string::npos);
  EXPECT_NE(pdf.find("/Contents 11 0 R >>"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Size 14 "), std::string::npos);
}

TEST(PdfWriter, Strings) {
  struct Case {
    std::string bytes, want;
  } cases[] = {
      {"", "()"},
      {"plain text", "(plain text)"},
      {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
      {"\x95 item", "(\\225 item)"},
      {"\x01\x1F\x7F\x80\xE9\xFF", "(\\001\\037\\177\\200\\351\\377)"},
      {"line\nbreak", "(line\\012break)"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdfString(c.bytes), c.want) << c.want;

  EXPECT_EQ(pdfUnicode(""), "<FEFF>");
  EXPECT_EQ(pdfUnicode("Ab"), "<FEFF00410062>");
  EXPECT_EQ(pdfUnicode("\u00e9\u20ac"), "<FEFF00E920AC>");
  EXPECT_EQ(pdfUnicode("\U0001F600"), "<FEFFD83DDE00>");
  EXPECT_EQ(pdfUnicode("a\xFF"), "<FEFF0061FFFD>");
}

TEST(PdfLayout, WorkedPositionsAndMarkers) {
  Block li = block(BlockKind::kListItem, {plain("bullet")});
  Block oli = block(BlockKind::kNumberedItem, {plain("numbered")});
  oli.num = 3;
  {
    const std::vector<Show> s =
        bodyShows(pages(doc({block(BlockKind::kParagraph, {plain("body")})}))[0]);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].xs, "58.00");
    EXPECT_EQ(s[0].ys, "767.39");
  }
  {
    const std::vector<Show> s =
        bodyShows(pages(doc({block(BlockKind::kTitle, {plain("Title")})}))[0]);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].font, 2);  // bold
    EXPECT_EQ(s[0].ys, "757.39");
  }
  const std::vector<Show> s = bodyShows(pages(doc({li, oli}))[0]);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].text, "\\225");
  EXPECT_EQ(s[0].xs, "62.00");
  EXPECT_EQ(s[1].text, "bullet");
  EXPECT_EQ(s[1].xs, "74.00");
  EXPECT_EQ(s[0].ys, s[1].ys);
  EXPECT_EQ(s[2].text, "3.");
  EXPECT_EQ(s[2].font, 1);
  EXPECT_EQ(s[2].xs, "61.24");
  EXPECT_EQ(s[3].xs, "74.00");
  // Bullet baseline 767.39; the item's after (3) and the next band's top.
  EXPECT_EQ(s[3].ys, "749.89");
}

TEST(PdfLayout, SegmentsArePlacedOneAfterAnother) {
  Block b = block(BlockKind::kParagraph);
  b.runs = {{"ab", true, false}, {"cd ef", false, false}};
  const std::vector<Show> s = bodyShows(pages(doc({b}))[0]);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].font, 2);
  EXPECT_EQ(s[1].font, 1);
  EXPECT_NEAR(s[1].x, 58 + textWidth(1, "ab") * 10.5 / 1000, 0.005);
  EXPECT_NEAR(s[2].x, s[1].x + (textWidth(0, "cd") + 278) * 10.5 / 1000, 0.006);
}

// How often `needle` occurs in `hay`.
std::size_t occurrences(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// One text object a line; the font, its size and the fill grey are set
// only where they change, and words move by Td along their line.
TEST(PdfLayout, LeanContent) {
  Block mixed = paragraph(3);
  mixed.runs.insert(mixed.runs.begin(), murmuro::Run{"Bold ", true, false});
  const std::vector<std::string> ps =
      pages(doc({mixed, paragraph(4), block(BlockKind::kListItem, {plain("item")})}));
  ASSERT_EQ(ps.size(), 1u);
  const std::string& page = ps[0];
  // 3 + 4 + 1 lines, and the footer's.
  EXPECT_EQ(occurrences(page, "BT\n"), 8u) << page;
  EXPECT_EQ(occurrences(page, "BT "), 1u);
  // Bold, then regular for the rest of the body, then the footer's.
  EXPECT_EQ(occurrences(page, " Tf"), 3u) << page;
  EXPECT_EQ(occurrences(page, " g\n"), 1u) << page;
  // Each word is placed once, most of them by Td from the one before.
  const std::size_t words = bodyShows(page).size();
  EXPECT_EQ(words, 1 + 33 + 44 + 2u);
  EXPECT_EQ(occurrences(page, " Td ") + occurrences(page, " Tm "), words + 2) << page;
  EXPECT_LT(occurrences(page, " Tm "), words / 2) << page;
}

// The pages compress side by side on the pool, each on its own: the file
// is the same, byte for byte, when one thread makes it.
TEST(PdfWriter, TheSameBytesOnOneThread) {
  const Document d = doc({paragraph(49 * 40), block(BlockKind::kParagraph, {plain("end")})});
  const Timestamp created = fromCivil(2025, 3, 4, 9, 15, 0, 0, 0);
  const std::string pooled = renderPDF(d, created);
  std::string alone;
  // A call from a piece that runs beside another runs on its own thread.
  parallelFor(2, [&](std::size_t i) {
    if (i == 0) alone = renderPDF(d, created);
  });
  EXPECT_EQ(streams(pooled).size(), 41u);
  EXPECT_EQ(pooled, alone);
}

// Fills the first page with one-line paragraphs (each takes 22.5 points)
// and returns them, followed by `rest`.
Document afterParagraphs(int count, std::vector<Block> rest) {
  std::vector<Block> blocks;
  for (int i = 0; i < count; ++i) blocks.push_back(block(BlockKind::kParagraph, {plain("filler")}));
  for (Block& b : rest) blocks.push_back(std::move(b));
  return doc(std::move(blocks));
}

TEST(PdfLayout, KeepWithNextAndSpaceAtTheTopOfAPage) {
  // Where the heading lands, and how many of the lines after it share its
  // page: at least two (one, if that is all there is), unless moving it
  // would leave its page more than two-thirds empty.
  struct Case {
    const char* name;
    int fillers;
    int headingWords;   // the heading repeats "Heading" so often
    int followerLines;  // 0: the heading is the last block
    int headingPage;    // 0-based
    int linesWithHeading;
  } cases[] = {
      // After 29 fillers the heading and one line still fit, as "Action
      // items" and its one bullet should; three lines would not.
      {"fits with a one-line follower", 29, 1, 1, 0, 1},
      {"moves when two lines of the follower do not fit", 29, 1, 5, 1, 5},
      {"stays where two or more lines of the follower fit", 28, 1, 5, 0, 3},
      {"last block is never moved", 30, 1, 0, 0, 0},
      // A heading of many lines, after two fillers: one line of what
      // follows fits below it, two do not; moving would leave the first
      // page almost empty.
      {"stays with one line rather than leave a page two-thirds empty", 2, 228, 5, 0, 1},
      {"a page that would keep more moves the heading", 29, 1, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string words;
    for (int i = 0; i < c.headingWords; ++i) words += i == 0 ? "Heading" : " Heading";
    std::vector<Block> rest = {block(BlockKind::kHeading1, {plain(words)})};
    if (c.followerLines > 0) rest.push_back(paragraph(c.followerLines));
    const std::vector<std::string> ps = pages(afterParagraphs(c.fillers, std::move(rest)));
    ASSERT_GT(ps.size(), static_cast<std::size_t>(c.headingPage));
    const std::vector<Show> page = bodyShows(ps[c.headingPage]);
    ASSERT_TRUE(find(page, "Heading").has_value());
    int followerWords = 0;
    for (const Show& w : page) followerWords += w.text == "abcdefg";
    EXPECT_EQ(followerWords, 11 * c.linesWithHeading);
  }

  // A heading too tall to keep with anything stays where it is rather than
  // leave a blank first page.
  std::string words;
  for (int i = 0; i < 400; ++i) words += "Title ";
  const std::vector<std::string> tall =
      pages(doc({block(BlockKind::kTitle, {plain(words)}),
                 block(BlockKind::kParagraph, {plain("follows")})}));
  ASSERT_FALSE(bodyShows(tall[0]).empty());
  EXPECT_EQ(bodyShows(tall[0])[0].ys, "757.39");

  // A quote (2 points before) whose first line no longer fits starts the
  // next page at the very top: its space above stays on the page before.
  const std::vector<std::string> ps =
      pages(afterParagraphs(31, {block(BlockKind::kParagraph, {plain("x")}),
                                 block(BlockKind::kQuote, {plain("quoted")})}));
  ASSERT_EQ(ps.size(), 2u);
  const std::vector<Show> second = bodyShows(ps[1]);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].text, "quoted");
  EXPECT_EQ(second[0].ys, "767.39");
}

TEST(PdfLayout, LinesStayAboveTheBottomMargin) {
  const std::vector<std::string> ps = pages(doc({paragraph(120)}));
  ASSERT_EQ(ps.size(), 3u);
  for (std::size_t p = 0; p < ps.size(); ++p) {
    const std::vector<Show> s = bodyShows(ps[p]);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front().ys, "767.39") << "page " << p + 1;
    // The band of the lowest line (2 points below its baseline) ends on
    // or above the 62-point margin.
    for (const Show& line : s) EXPECT_GE(line.y - 2, 62 - 1e-6);
  }
  // 49 lines fit on a page; a 50th would end at 54.89.
  EXPECT_EQ(bodyShows(ps[0]).back().ys, "71.39");
}

TEST(PdfLayout, HorizontalRule) {
  {
    const std::vector<std::string> ps =
        pages(doc({block(BlockKind::kParagraph, {plain("a")}), block(BlockKind::kRule),
                   block(BlockKind::kParagraph, {plain("b")})}));
    const std::vector<Stroke> r = strokes(ps[0]);
    ASSERT_EQ(r.size(), 2u);  // the rule and the footer's
    EXPECT_EQ(r[0].gray, "0.78");
    EXPECT_EQ(r[0].width, "0.6");
    EXPECT_EQ(r[0].x1, "58.00");
    EXPECT_EQ(r[0].x2, "537.28");
    // "a" leaves y at 757.39; 8 down, the rule; 12 down, then "b".
    EXPECT_EQ(r[0].y1, "749.39");
    EXPECT_EQ(r[0].y2, "749.39");
    const std::optional<Show> b = find(bodyShows(ps[0]), "b");
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->ys, "724.89");
  }
  // 31 fillers leave y at 82.39: 18 fit. 32 leave 59.89: they do not, and
  // a separator never opens a page: the page break stands in for it.
  struct Case {
    int fillers;
    std::size_t strokesOnSecondPage;  // the footer's alone, or also a rule
    std::string y;                    // of the rule on the first page
  } cases[] = {{31, 1, "74.39"}, {32, 1, ""}};
  for (const Case& c : cases) {
    const std::vector<std::string> ps = pages(afterParagraphs(
        c.fillers, {block(BlockKind::kRule), block(BlockKind::kParagraph, {plain("after")})}));
    ASSERT_EQ(ps.size(), 2u) << c.fillers;
    const std::vector<Stroke> first = strokes(ps[0]);
    ASSERT_EQ(first.size(), c.y.empty() ? 1u : 2u) << c.fillers;
    if (!c.y.empty()) {
      EXPECT_EQ(first[0].y1, c.y) << c.fillers;
    }
    EXPECT_EQ(strokes(ps[1]).size(), c.strokesOnSecondPage) << c.fillers;
    EXPECT_EQ(bodyShows(ps[1]).front().text, "after") << c.fillers;
  }
  // Nor does one at the top of a page, where a heading moved ahead of it.
  const std::vector<std::string> top =
      pages(doc({block(BlockKind::kRule), block(BlockKind::kParagraph, {plain("x")})}));
  EXPECT_EQ(strokes(top[0]).size(), 1u);
}

TEST(PdfLayout, QuoteBar) {
  // Three lines of quote at 10.5 points in 431.28 points of room.
  std::string text;
  for (int i = 0; i < 34; ++i) text += "quoted ";
  const std::vector<std::string> ps = pages(doc({block(BlockKind::kQuote, {plain(text)})}));
  const std::vector<Show> words = bodyShows(ps[0]);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0].font, 3);  // oblique
  EXPECT_EQ(words[0].xs, "82.00");
  const std::vector<double> y = baselines(words);
  ASSERT_EQ(y.size(), 3u);
  const std::vector<Stroke> bars = strokes(ps[0]);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].gray, "0.8");
  EXPECT_EQ(bars[0].width, "1.5");
  EXPECT_EQ(bars[0].x1, "72.00");
  EXPECT_EQ(bars[0].x2, "72.00");
  EXPECT_NEAR(std::stod(bars[0].y1), y[0] + 10.5, 0.006);
  EXPECT_NEAR(std::stod(bars[0].y2), y[2] - 3, 0.006);

  // A quote that flows onto the next page gets a bar on each page, each
  // covering that page's lines and none reaching into the footer.
  std::string longText;
  for (int i = 0; i < 20 * 10; ++i) longText += "quoted ";
  const std::vector<std::string> flow =
      pages(afterParagraphs(25, {block(BlockKind::kQuote, {plain(longText)})}));
  ASSERT_EQ(flow.size(), 2u);
  for (std::size_t p = 0; p < flow.size(); ++p) {
    SCOPED_TRACE(testing::Message() << "page " << p + 1);
    std::vector<Show> quoted;
    for (const Show& sh : bodyShows(flow[p])) {
      if (sh.font == 3) quoted.push_back(sh);
    }
    const std::vector<double> lines = baselines(quoted);
    ASSERT_FALSE(lines.empty());
    const std::vector<Stroke> st = strokes(flow[p]);
    ASSERT_EQ(st.size(), 2u);
    EXPECT_NEAR(std::stod(st[0].y1), lines.front() + 10.5, 0.006);
    EXPECT_NEAR(std::stod(st[0].y2), lines.back() - 3, 0.006);
    EXPECT_GT(std::stod(st[0].y2), 46);
  }
}

TEST(PdfLayout, FooterOnEveryPage) {
  const std::vector<std::string> ps = pages(doc({paragraph(160)}));
  ASSERT_EQ(ps.size(), 4u);
  for (std::size_t p = 0; p < ps.size(); ++p) {
    const std::string want = "Page " + std::to_string(p + 1) + " of " + std::to_string(ps.size());
    std::vector<Show> footer;
    for (const Show& s : shows(ps[p])) {
      if (s.y == 34) footer.push_back(s);
    }
    ASSERT_EQ(footer.size(), 2u);
    EXPECT_EQ(footer[0].text, kPublisherText);
    EXPECT_EQ(footer[0].xs, "58.00");
    EXPECT_EQ(footer[1].text, want);
    // Right-aligned on the right margin.
    EXPECT_NEAR(footer[1].x + textWidth(0, want) * 8.5 / 1000, 537.28, 0.006);
  }
  const std::string pdf = renderPDF(doc({paragraph(160)}));
  const std::string annot = "/Rect [58.00 31 ";
  std::size_t count = 0;
  for (std::size_t at = pdf.find(annot); at != std::string::npos; at = pdf.find(annot, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 4u);
  EXPECT_NE(pdf.find(std::string(" 43] /Border [0 0 0] /A << /S /URI /URI (") + kPublisherURL +
                     ") >> >>]"),
            std::string::npos);
}

}  // namespace
}  // namespace murmuro

namespace murmuro {
namespace {

// Text beyond WinAnsi, drawn with the system's fonts: each face is embedded
// once as a Type 0 font over a subset.
TEST(PdfWriter, InstalledFacesAreEmbeddedAsSubsets) {
  PdfShortfall shortfall;
  const std::string pdf = renderPDF(
      doc({block(BlockKind::kParagraph, {plain("Встреча перенесена на четверг.")})}), &shortfall);
  EXPECT_EQ(shortfall.missing, 0);
  for (const char* part : {"/Subtype /Type0 /BaseFont /MURMAA+", "/Encoding /Identity-H",
                           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity)", " /W [",
                           "/ToUnicode", " /F4 6 0 R /E1 ", "/FontFile2 "}) {
    EXPECT_NE(pdf.find(part), std::string::npos) << part;
  }
  // An English file names no embedded font.
  EXPECT_EQ(renderPDF(doc({block(BlockKind::kParagraph, {plain("Plain text.")})})).find("/E1"),
            std::string::npos);
}

// Plain text is drawn with regular faces and headings with bold ones, also
// where the system names a family after its weight ("Noto Looped Thai Bold").
TEST(PdfWriter, FacesKeepTheWeightOfTheirText) {
  const std::string pdf = renderPDF(doc({block(BlockKind::kParagraph, {plain("ภาษาไทย")}),
                                         block(BlockKind::kHeading2, {plain("ภาษาไทย")})}));
  static const std::regex font(R"(/Subtype /Type0 /BaseFont /[A-Z]{6}\+(\S+))");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), font); it != std::sregex_iterator();
       ++it) {
    names.push_back((*it)[1]);
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].find("Bold"), std::string::npos) << names[0];
  EXPECT_NE(names[1].find("Bold"), std::string::npos) << names[1];
}

// The lines of blocks ahead are made on the pool, each worker shaping with
// faces of its own, numbered as it meets them. A long document of many
// scripts, met in another order in every block, with rules and a character
// no font has between them, is the same byte for byte when one thread makes
// it, and counts the same boxes.
TEST(PdfWriter, TheSameBytesOnOneThreadInEveryScript) {
  const char* const texts[] = {"会议推迟到星期四",   "تم تأجيل الاجتماع", "बैठक गुरुवार",
                               "Встреча перенесена", "การประชุม",          "a\U0010FFFDb"};
  constexpr int kTexts = 6;
  std::vector<Block> blocks;
  for (int i = 0; i < 400; ++i) {
    // Each script comes in a few pages after the one before, so that its
    // face is first drawn on a page the pool writes while others are placed.
    const int scripts = std::min(kTexts, 1 + i / 60);
    std::string text;
    for (int k = 0; k < scripts; ++k) text += std::string(texts[(i + k) % scripts]) + " ";
    blocks.push_back(
        block(i % 3 == 0 ? BlockKind::kHeading2 : BlockKind::kParagraph, {plain(text)}));
    if (i % 5 == 4) blocks.push_back(block(BlockKind::kRule));
  }
  const Document d = doc(blocks);
  const Timestamp created = fromCivil(2025, 3, 4, 9, 15, 0, 0, 0);
  PdfShortfall pooledShortfall, aloneShortfall;
  const std::string pooled = renderPDF(d, created, &pooledShortfall);
  std::string alone;
  parallelFor(2, [&](std::size_t i) {
    if (i == 0) alone = renderPDF(d, created, &aloneShortfall);
  });
  EXPECT_GT(streams(pooled).size(), 8u);
  EXPECT_EQ(pooledShortfall.missing, 100);
  EXPECT_EQ(aloneShortfall.missing, 100);
  EXPECT_TRUE(pooled == alone) << pooled.size() << " bytes on the pool, " << alone.size()
                               << " on one thread";
}

// Separate documents made at once on many threads share the subsets they
// embed, each thread meeting the documents in another order: every file is
// the one every other thread made, and the one made again from the kept
// subsets. The letters are met by no other test, so the subsets are made
// here, side by side.
TEST(PdfWriter, DocumentsOnManyThreadsShareTheirSubsets) {
  const char* const texts[] = {"Ѣѣ Ѥѥ", "ϗ Ϙϙ", "龘 龖", "ॲ ॳ", "Ꭰ Ꭱ"};
  constexpr std::size_t kTexts = 5, kDocuments = 10, kThreads = 8;
  std::vector<Document> docs;
  for (std::size_t i = 0; i < kDocuments; ++i) {
    docs.push_back(
        doc({block(i % 2 ? BlockKind::kHeading2 : BlockKind::kParagraph,
                   {plain(std::string(texts[i % kTexts]) + " " + texts[(i / 2) % kTexts])})}));
  }
  // HarfBuzz records the languages it meets once per process, lock-free in a
  // way ThreadSanitizer cannot see inside the library: each face shapes its
  // letters and reads its names on this thread first, leaving the subsets to
  // the threads.
  FontSource fonts;
  for (const char* text : texts) {
    for (bool bold : {false, true}) {
      const std::u32string letters = toCodePoints(text);
      const int face = fonts.faceFor(letters[0], bold);
      ASSERT_GE(face, 0) << text;
      fonts.shape(face, letters, false);
      fonts.metrics(face);
    }
  }
  const Timestamp created = fromCivil(2025, 3, 4, 9, 15, 0, 0, 0);
  std::vector<std::vector<std::string>> made(kThreads, std::vector<std::string>(kDocuments));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < kDocuments; ++k) {
        const std::size_t i = (k + 3 * t) % kDocuments;
        made[t][i] = renderPDF(docs[i], created);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < kDocuments; ++i) {
    // Each file's ToUnicode CMaps name its own letters, and no others.
    std::string cmaps;
    for (const Stream& st : streams(made[0][i])) {
      if (st.content.find("beginbfchar") != std::string::npos) cmaps += st.content;
    }
    for (std::size_t k = 0; k < kTexts; ++k) {
      const bool drawn = k == i % kTexts || k == (i / 2) % kTexts;
      for (char16_t unit : toUTF16(texts[k])) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(unit));
        if (unit == u' ') continue;
        EXPECT_EQ(cmaps.find(hex) != std::string::npos, drawn) << i << " " << hex;
      }
    }
    EXPECT_TRUE(renderPDF(docs[i], created) == made[0][i]) << i;
    for (std::size_t t = 1; t < kThreads; ++t)
      EXPECT_TRUE(made[t][i] == made[0][i]) << t << " " << i;
  }
}

// A hundred pages of Chinese stay small beside the 16 MB font.
TEST(PdfWriter, HundredPagesOfChineseStaySmall) {
  std::string chinese;
  for (int i = 0; i < 40; ++i) chinese += "会议推迟到星期四，请通知所有人。";
  std::vector<Block> blocks;
  for (int i = 0; i < 320; ++i) blocks.push_back(block(BlockKind::kParagraph, {plain(chinese)}));
  PdfShortfall shortfall;
  const std::string pdf = renderPDF(doc(blocks), &shortfall);
  EXPECT_GE(streams(pdf).size(), 100u);
  EXPECT_LT(pdf.size(), 1500000u);
  EXPECT_EQ(shortfall.missing, 0);
  EXPECT_NE(pdf.find("/FontFile3 "), std::string::npos);
}

// Right-to-left words inside a left-to-right line run from right to left:
// the first Hebrew word sits to the right of the second.
TEST(PdfLayout, RightToLeftWordsAreReordered) {
  PdfShortfall shortfall;
  const std::string content = streams(renderPDF(
      doc({block(BlockKind::kParagraph, {plain("go אב גדהו now")})}), &shortfall))[0]
                                  .content;
  EXPECT_EQ(shortfall.missing, 0);
  std::vector<std::pair<double, std::size_t>> runs;  // x, glyphs
  for (const Show& s : shows(content)) {
    if (s.resource[0] == 'E') runs.emplace_back(s.x, s.text.length() / 4);
  }
  // Drawn left to right, a show or more for each word (a face may place
  // glyphs apart): the four glyphs of the second word come first.
  std::sort(runs.begin(), runs.end());
  std::size_t glyphs = 0, firstWord = 0;
  for (const auto& [x, n] : runs) {
    glyphs += n;
    if (glyphs == 4) firstWord = glyphs;
  }
  EXPECT_EQ(glyphs, 6u) << content;
  EXPECT_EQ(firstWord, 4u) << content;
}

}  // namespace
}  // namespace murmuro
