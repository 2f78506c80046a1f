#include "writers/pdf_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/build_config.h"
#include "base/free_memory.h"
#include "base/utf8.h"
#include "writers/pdf_fonts.h"
#include "writers/pdf_lines_ahead.h"
#include "writers/pdf_streams.h"
#include "writers/pdf_text.h"
#include "writers/script_runs.h"

namespace murmuro {

namespace {

// A4 in points, origin at the bottom left.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMarginLeft = 58;
constexpr double kMarginRight = 58;
constexpr double kMarginTop = 62;
constexpr double kMarginBottom = 62;
constexpr double kTextWidth = kPageWidth - kMarginLeft - kMarginRight;

// The room a list marker has before its item's text, unless a wider number
// asks for more.
constexpr double kListMarkerRoom = 16;

constexpr double kFooterSize = 8.5;

// What most pages hold, reserved at once: lines of body text (a page has
// room for 50 of them), the blocks they belong to, the bytes of content.
constexpr std::size_t kLinesOnAPage = 64;
constexpr std::size_t kBlocksOnAPage = 48;
constexpr std::size_t kContentRoom = 24 * 1024;

// The gap, as a fraction of the font size, between where a reader takes a
// span of text to end and where its cluster's advance does, from which the
// span is made to reach that end: from a tenth, readers part words there.
constexpr double kSpanGapLimit = 0.1;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The objects before the pages, by number: the catalog, the page tree, the
// standard faces (kPdfFaces[k] is object kFirstFaceObject + k, named "F1"
// and on) and the document information. Each page is then two objects, its
// dictionary and its content, and the embedded fonts follow the pages.
constexpr int kCatalogObject = 1;
constexpr int kPageTreeObject = 2;
constexpr int kFirstFaceObject = 3;
constexpr int kInfoObject = 7;
constexpr int kFirstPageObject = 8;
static_assert(kInfoObject == kFirstFaceObject + std::tuple_size_v<decltype(kPdfFaces)> &&
                  kFirstPageObject == kInfoObject + 1,
              "one object for each standard face, between the page tree and the information");

// Pages laid out and compressed on the calling thread alone, before the
// pool joins in: a document of one or two items has no more.
constexpr std::size_t kPagesBeforeThePool = 4;

// A document of more blocks has more pages than that (a page holds at
// most about 45 blocks of one line each), so the pool joins in at once and
// its first pages are not laid out and compressed on one thread.
constexpr std::size_t kBlocksBeforeThePool = 200;

// Blocks placed between the times a spendable document's freed memory is
// given back to the system: about 1,300 items of summaries.
constexpr std::size_t kBlocksBetweenReleases = 32768;

// Appends `v` in plain decimal notation with `digits` decimals, whatever
// the process locale says about decimal separators.
void appendFixed(std::string& out, double v, int digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  out.append(buf, r.ptr);
}

// `v` in hundredths, rounded as appendFixed(v, 2) rounds its exact binary
// value: the product v × 100 is rounded itself, so a value close to a half
// hundredth is left to to_chars.
long long hundredthsOf(double v) {
  const double r = v * 100;
  if (std::abs(r - std::floor(r) - 0.5) < 1e-6) {
    std::string text;
    appendFixed(text, v, 2);
    text.erase(text.size() - 3, 1);  // the decimal point
    long long h = 0;
    std::from_chars(text.data(), text.data() + text.size(), h);
    return h;
  }
  return std::llround(r);
}

// Appends a number of hundredths as a decimal: with both decimals ("58.00")
// or, `compact`, without trailing zeros ("58", "27.3").
void appendHundredths(std::string& out, long long h, bool compact) {
  if (h < 0) {
    out += '-';
    h = -h;
  }
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, h / 100);
  out.append(buf, r.ptr);
  const int cents = static_cast<int>(h % 100);
  if (compact && cents == 0) return;
  out += '.';
  out += static_cast<char>('0' + cents / 10);
  if (!compact || cents % 10 != 0) out += static_cast<char>('0' + cents % 10);
}

// The number a reader takes from a decimal of `h` hundredths as
// appendHundredths writes it. pdftoppm's reader adds the digits after the
// point one by one, each times a power of 0.1 it multiplies up as it goes,
// which is not always the double closest to the decimal; moves by Td are
// checked against the same steps.
double readerValue(long long h) {
  const bool negative = h < 0;
  if (negative) h = -h;
  double v = static_cast<double>(h / 100);
  const int tenths = static_cast<int>(h / 10 % 10), hundredths = static_cast<int>(h % 10);
  if (tenths != 0 || hundredths != 0) v = v + 0.1 * tenths;
  if (hundredths != 0) v = v + 0.1 * 0.1 * hundredths;
  return negative ? -v : v;
}

// Appends `bytes` as a PDF literal string, see pdfString: runs of bytes
// that need no escape go in at once.
void appendPdfString(std::string& out, std::string_view bytes) {
  out += '(';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const auto b = static_cast<unsigned char>(c);
    const bool octal = b < 0x20 || b >= 0x7F;
    if (!octal && c != '(' && c != ')' && c != '\\') continue;
    out.append(bytes.data() + plain, i - plain);
    plain = i + 1;
    if (octal) {
      const char oct[] = {'\\', static_cast<char>('0' + (b >> 6)),
                          static_cast<char>('0' + ((b >> 3) & 7)),
                          static_cast<char>('0' + (b & 7))};
      out.append(oct, sizeof oct);
    } else {
      out += '\\';
      out += c;
    }
  }
  out.append(bytes.data() + plain, bytes.size() - plain);
  out += ')';
}

// Appends literal pieces and numbers to a string, so that each format reads
// close to what it produces: Text{out} << "BT /F1 " << f2(size) << " Tf".
// Whole numbers print as decimals, Fixed values with their decimals,
// Hundredths as written by appendHundredths.
struct Fixed {
  double v;
  int digits;
};
Fixed f2(double v) { return {v, 2}; }
Fixed f3(double v) { return {v, 3}; }

struct Hundredths {
  long long h;
  bool compact;
};
// A length in points as the lean operators write it: "10.5", "58", "-3.25".
Hundredths pt(double v) { return {hundredthsOf(v), true}; }

struct Text {
  std::string& out;
  Text& operator<<(std::string_view s) {
    out += s;
    return *this;
  }
  Text& operator<<(Fixed f) {
    if (f.digits == 2) {
      appendHundredths(out, hundredthsOf(f.v), false);
    } else {
      appendFixed(out, f.v, f.digits);
    }
    return *this;
  }
  Text& operator<<(Hundredths n) {
    appendHundredths(out, n.h, n.compact);
    return *this;
  }
  Text& operator<<(int n) {
    char buf[16];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    return *this;
  }
  Text& operator<<(std::size_t n) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    return *this;
  }
};

// The graphics state of the page being written, as far as the content has
// set it, so that each operator is written only where it changes the
// state: the fill grey, the stroke grey and width, and within a text
// object the font, its size and the line matrix that Td moves.
class PageWriter {
 public:
  std::string& out() { return out_; }

  // The page's content so far, handed over; the writer starts a new page.
  std::string take() {
    std::string content = std::move(out_);
    *this = PageWriter{};
    return content;
  }

  void fill(double gray) {
    if (fillSet_ && gray == fill_) return;
    Text{out_} << f3(gray) << " g\n";
    fill_ = gray;
    fillSet_ = true;
  }

  // Before a stroke: its grey and line width as their operators write them.
  void stroke(std::string_view gray, std::string_view width) {
    if (gray != strokeGray_) {
      Text{out_} << gray << " G ";
      strokeGray_ = gray;
    }
    if (width != lineWidth_) {
      Text{out_} << width << " w ";
      lineWidth_ = width;
    }
  }

  void beginText() {
    out_ += "BT\n";
    originX_ = originY_ = lineX_ = lineY_ = 0;
    atX_ = atY_ = 0;
    upright_ = true;
  }
  void endText() { out_ += "ET\n"; }

  void font(std::string_view resource, double size) {
    if (resource == font_ && size == sizeAsGiven_) return;
    const long long h = hundredthsOf(size);
    sizeAsGiven_ = size;
    if (resource == font_ && h == size_) return;
    Text{out_} << "/" << resource << " " << Hundredths{h, true} << " Tf ";
    font_ = resource;
    size_ = h;
  }

  // Moves the start of the text line to (x, y): by Td from where the line
  // starts when the line matrix is upright and Td lands on exactly the
  // number an absolute position gives, with Tm (slanted by `slant`, written
  // as it stands) otherwise. So every glyph sits exactly where a text
  // matrix of its own would put it, to the last bit.
  void moveTo(double x, double y, std::string_view slant = "0") {
    // The words of a line share their y.
    if (y != yAsGiven_) {
      yAsGiven_ = y;
      yHundredths_ = hundredthsOf(y);
    }
    const long long hx = hundredthsOf(x), hy = yHundredths_;
    if (upright_ && slant == "0") {
      const double lineX = lineX_ + readerValue(hx - atX_);
      const double lineY = lineY_ + readerValue(hy - atY_);
      if (lineX + originX_ == readerValue(hx) && lineY + originY_ == readerValue(hy)) {
        Text{out_} << Hundredths{hx - atX_, true} << " " << Hundredths{hy - atY_, true} << " Td ";
        lineX_ = lineX;
        lineY_ = lineY;
        atX_ = hx;
        atY_ = hy;
        return;
      }
    }
    Text{out_} << "1 0 " << slant << " 1 " << Hundredths{hx, true} << " " << Hundredths{hy, true}
               << " Tm ";
    upright_ = slant == "0";
    originX_ = readerValue(hx);
    originY_ = readerValue(hy);
    lineX_ = lineY_ = 0;
    atX_ = hx;
    atY_ = hy;
  }

 private:
  std::string out_;
  double fill_ = 0;
  bool fillSet_ = false;
  std::string strokeGray_, lineWidth_;  // as written
  std::string font_;
  long long size_ = -1;
  // The last size and height asked for, with what they round to: size_ is
  // the hundredths of sizeAsGiven_ once a font is set.
  double sizeAsGiven_ = -1;
  double yAsGiven_ = std::numeric_limits<double>::quiet_NaN();
  long long yHundredths_ = 0;
  // The text position as a reader computes it: the origin the last Tm set
  // plus the line offset the Tds since add up to, and the position last
  // moved to, in hundredths as written.
  double originX_ = 0, originY_ = 0, lineX_ = 0, lineY_ = 0;
  long long atX_ = 0, atY_ = 0;
  bool upright_ = true;
};

// A block as one page draws it: its lines, held until the page is
// written, and where placing put them.
struct PlacedBlock {
  std::shared_ptr<const PdfBlockLines> made;
  PdfStyle st;
  double x0;           // where its lines start, or end in a right-to-left block
  std::string marker;  // the list marker, drawn before its first line
  double markerX;
};

// With this block number, a PlacedLine is a rule.
constexpr std::uint32_t kRuleMark = UINT32_MAX;

// One thing a page draws, in the order drawn: line `line` of the page's
// block `block` at height y, after a quote bar over `barLines` lines when
// it has one; or, with block kRuleMark, a rule at height y.
struct PlacedLine {
  std::uint32_t block;
  std::uint32_t line;
  int barLines;
  double y;
};

// What a page draws as placing decided it: all its content depends on,
// since the graphics state starts anew on every page, so any thread can
// write it.
struct PagePlan {
  std::vector<PlacedBlock> blocks;
  std::vector<PlacedLine> lines;
  // How each segment in an installed face is drawn, in the order drawn.
  // Its font is noted while the pages are placed, in document order, so
  // that names, embedded glyphs and their texts do not depend on which
  // thread writes which page.
  std::vector<PdfFontUse> uses;
};

// Writes one page's content from its plan.
class PageContent {
 public:
  explicit PageContent(const PagePlan& plan) : plan_(plan) {}
  std::string write();

 private:
  void drawLine(const PlacedBlock& b, const PlacedLine& line);
  void drawGlyphs(const PdfSeg& seg, std::span<const PdfGlyph> glyphs, double x, double y,
                  const PdfStyle& st, bool ownTexts);

  const PagePlan& plan_;
  PageWriter page_;
  std::size_t nextUse_ = 0;
};

// Layout state while the blocks of one document are placed: page breaks
// and the height of every line; the pages' content is written from their
// plans by the streams.
struct PdfLayout {
  PagePlan plan;           // the current page
  PdfPageStreams streams;  // the pages before it
  double y = 0;            // current height, from the page bottom
  PdfFonts fonts;          // the installed faces the pages use
  int missing = 0;         // characters drawn as placeholder boxes
  // The fonts the document's font sources passed over as broken.
  std::vector<std::string> damagedFonts;

  double top() const { return kPageHeight - kMarginTop; }

  // Hands the current page, now laid out, to the streams to be written.
  void endPage() {
    streams.add([page = std::exchange(plan, PagePlan{})] { return PageContent(page).write(); });
    plan.blocks.reserve(kBlocksOnAPage);
    plan.lines.reserve(kLinesOnAPage);
  }

  // Ends the current page; a new one starts.
  void newPage() {
    endPage();
    y = top();
  }

  // Starts a new page unless `h` points fit above the bottom margin, or
  // nothing is on this page yet: another page would only be left blank.
  // Returns whether it did.
  bool need(double h) {
    if (y - h >= kMarginBottom || y == top()) return false;
    newPage();
    return true;
  }

  // A separator, unless it would open a page: at the top of one, or with no
  // room left on this one (the page break separates well enough).
  void rule() {
    if (y == top() || y - 18 < kMarginBottom) return;
    y -= 8;
    plan.lines.push_back({kRuleMark, 0, 0, y});
    y -= 12;
  }

  // How many of `remaining` lines of height `leading` fit on this page from
  // the current height, stepping exactly as the placing loop does.
  int linesThatFit(int remaining, double leading, double h) const {
    double yy = y;
    int count = 0;
    while (count < remaining && yy - leading >= kMarginBottom) {
      yy -= leading - h;
      yy -= h;
      ++count;
    }
    return count > 0 ? count : 1;
  }

  void keepWithNext(double height, const Block& next, const PdfStyle& nextStyle,
                    const std::function<std::size_t()>& nextLines);
  // Places block `i` of `blocks`, whose lines and those of the block after
  // it come from `ahead`.
  void block(const std::vector<Block>& blocks, const std::vector<double>& rooms, std::size_t i,
             PdfLinesAhead& ahead);
};

// A block's style, with a list item's text after its list's marker room, so
// that "10." and wider stay clear of the margin.
PdfStyle styleIn(const Block& b, double markerRoom) {
  PdfStyle st = styleFor(b);
  if (markerRoom > 0) st.indent += markerRoom - kListMarkerRoom;
  return st;
}

// The lines of `b` in style `st`, shaped with `fonts`, into `made`, whose
// storage is reused, with `words` as the room for the words before they are
// placed in lines; a rule has none.
void linesOf(const Block& b, const PdfStyle& st, FontSource& fonts, PdfText& words,
             PdfBlockLines& made) {
  made.rtl = false;
  made.faceHeight = 0;
  made.missing = 0;
  made.picks.clear();
  made.items.clear();
  made.lineEnds.clear();
  if (b.kind == BlockKind::kRule) {
    made.lines.text.clear();
    made.lines.ends.clear();
    return;
  }
  made.rtl = rightToLeftParagraph(b.runs);
  splitWords(b.runs, st.bold, st.italic, fonts, made.missing, words, &made.picks, made.rtl);
  fillLines(words, kTextWidth - (b.kind == BlockKind::kQuote ? 2 : 1) * st.indent, st.size,
            made.lines);
  const PdfText& text = made.lines.text;
  // At most a segment or a space each.
  made.items.reserve(text.words.size() + text.segs.size());
  made.lineEnds.reserve(made.lines.size());
  for (std::size_t k = 0; k < made.lines.size(); ++k) {
    appendLineItems(text, made.lines.line(k), st.size, made.items);
    made.lineEnds.push_back(made.items.size());
  }
  int ascent = 0, descent = 0, last = -1;
  for (const PdfLineItem& item : made.items) {
    if (item.seg == nullptr || item.seg->face < 0 || item.seg->face == last) continue;
    last = item.seg->face;
    const FaceMetrics m = fonts.metrics(last);
    ascent = std::max(ascent, m.ascent);
    descent = std::min(descent, m.descent);
  }
  made.faceHeight = ascent - descent;
}

// Starts a new page before a heading of `height` points (its space after
// included) unless it fits with
// the first two lines of the block after it (one, if that is all it has).
// A heading that fits with one line stays, too, when moving it would leave
// this page more than two-thirds empty.
void PdfLayout::keepWithNext(double height, const Block& next, const PdfStyle& st,
                             const std::function<std::size_t()>& nextLines) {
  if (y == top() || next.kind == BlockKind::kRule) return;
  const int lines = std::min<int>(2, static_cast<int>(nextLines()));
  const double withOne = height + st.before + st.leading;
  const double withTwo = height + st.before + lines * st.leading;
  if (y - withTwo >= kMarginBottom) return;
  const bool mostlyEmpty = y - kMarginBottom > 2.0 / 3.0 * (top() - kMarginBottom);
  if (mostlyEmpty && y - withOne >= kMarginBottom) return;
  newPage();
}

// The width of a numbered item's marker ("10.") in points.
double markerWidth(const Block& b) {
  return textWidth(0, std::to_string(b.num) + ".") * styleFor(b).size / 1000;
}

// The room each block's list marker gets before its text: for the items of
// one list (a run of list items) at one level, the widest number and a gap,
// and never less than kListMarkerRoom; 0 for other blocks.
std::vector<double> markerRooms(const std::vector<Block>& blocks) {
  constexpr double kGap = 4;
  std::vector<double> rooms(blocks.size(), 0);
  for (std::size_t first = 0; first < blocks.size();) {
    const auto isItem = [&](std::size_t i) { return i < blocks.size() && isListItem(blocks[i]); };
    if (!isItem(first)) {
      ++first;
      continue;
    }
    std::size_t end = first;
    double widest[4] = {kListMarkerRoom, kListMarkerRoom, kListMarkerRoom, kListMarkerRoom};
    for (; isItem(end); ++end) {
      if (blocks[end].kind == BlockKind::kNumberedItem) {
        double& w = widest[std::clamp(blocks[end].indent, 0, 3)];
        w = std::max(w, markerWidth(blocks[end]) + kGap);
      }
    }
    for (std::size_t i = first; i < end; ++i) rooms[i] = widest[std::clamp(blocks[i].indent, 0, 3)];
    first = end;
  }
  return rooms;
}

// Whether readers know `seg`'s script to run right to left: the scripts of
// the Hebrew and Arabic blocks they read back in logical order by
// themselves. Others (N'Ko, Adlam) they read in the order drawn.
bool readersKnowRightToLeft(const PdfText& text, const PdfSeg& seg) {
  const std::span<const PdfGlyph> glyphs = text.glyphsOf(seg);
  const char32_t c = glyphs.empty() || glyphs[0].text.empty() ? 0 : glyphs[0].text[0];
  return (c >= 0x0590 && c <= 0x07BF) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool isUnreadRightToLeft(const PdfText& text, const PdfLineItem& item) {
  return item.seg != nullptr && item.seg->face >= 0 && item.seg->level % 2 == 1 &&
         !readersKnowRightToLeft(text, *item.seg);
}

// The end of the stretch of right-to-left text from `items[from]` in a
// script readers do not know runs right to left (segments in installed
// faces and the spaces between them), which the page draws in one span that
// gives its text in logical order; `from` when there is none.
std::size_t unreadRightToLeft(const PdfText& text, std::span<const PdfLineItem> items,
                              std::size_t from) {
  std::size_t end = from;
  while (end < items.size() && isUnreadRightToLeft(text, items[end])) {
    ++end;
    if (end + 1 < items.size() && items[end].seg == nullptr &&
        isUnreadRightToLeft(text, items[end + 1]))
      ++end;
  }
  return end;
}

// The text of items [from, end) of a right-to-left stretch, in logical order.
std::u32string logicalText(const PdfText& text, std::span<const PdfLineItem> items,
                           std::size_t from, std::size_t end) {
  std::u32string logical;
  for (std::size_t i = end; i-- > from;) {
    if (items[i].seg == nullptr) {
      logical += U' ';
      continue;
    }
    const std::span<const PdfGlyph> glyphs = text.glyphsOf(*items[i].seg);
    // Each glyph's text is reversed already, see PdfGlyph::text.
    for (std::size_t k = glyphs.size(); k-- > 0;) {
      logical.append(glyphs[k].text.rbegin(), glyphs[k].text.rend());
    }
  }
  return logical;
}

std::string PageContent::write() {
  page_.out().reserve(kContentRoom);
  for (const PlacedLine& line : plan_.lines) {
    if (line.block == kRuleMark) {
      page_.stroke("0.78", "0.6");
      Text{page_.out()} << f2(kMarginLeft) << " " << f2(line.y) << " m "
                        << f2(kPageWidth - kMarginRight) << " " << f2(line.y) << " l S\n";
      continue;
    }
    const PlacedBlock& b = plan_.blocks[line.block];
    if (line.barLines > 0) {
      page_.stroke("0.8", "1.5");
      const double barX = b.made->rtl ? b.x0 + 10 : b.x0 - 10;
      Text{page_.out()} << f2(barX) << " " << f2(line.y + b.st.size) << " m " << f2(barX) << " "
                        << f2(line.y - (line.barLines - 1) * b.st.leading - 3) << " l S\n";
    }
    drawLine(b, line);
  }
  return page_.take();
}

// One text object for the line (and its list marker, when it has one);
// the font, its size and the fill grey are set only where they change.
void PageContent::drawLine(const PlacedBlock& b, const PlacedLine& line) {
  const PdfStyle& st = b.st;
  const PdfText& text = b.made->lines.text;
  const double y = line.y;
  const std::size_t from = line.line == 0 ? 0 : b.made->lineEnds[line.line - 1];
  const std::span<const PdfLineItem> items =
      std::span(b.made->items).subspan(from, b.made->lineEnds[line.line] - from);
  page_.fill(st.gray);
  page_.beginText();
  std::string& out = page_.out();
  Text t{out};
  if (line.line == 0 && !b.marker.empty()) {
    page_.font(kPdfFaces[0].resource, st.size);
    page_.moveTo(b.markerX, y);
    appendPdfString(out, b.marker);
    t << " Tj\n";
  }
  std::string boxes;
  double x = b.x0;
  // A right-to-left line is set flush right.
  if (b.made->rtl) {
    for (const PdfLineItem& item : items) x -= item.width;
  }
  std::size_t spanEnd = 0;  // the end of the right-to-left span open, if any
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PdfSeg* seg = items[i].seg;
    if (i >= spanEnd && items[i].level % 2 == 1) {
      spanEnd = unreadRightToLeft(text, items, i);
      if (spanEnd > i) {
        t << "/Span << /ActualText "
          << pdfUnicode(fromCodePoints(logicalText(text, items, i, spanEnd))) << " >> BDC\n";
      }
    }
    if (seg != nullptr && seg->face == kHelvetica) {
      page_.font(kPdfFaces[seg->font].resource, st.size);
      page_.moveTo(x, y);
      appendPdfString(out, text.bytesOf(*seg));
      t << " Tj\n";
    } else if (seg != nullptr && seg->face == kPlaceholder) {
      const double w = kBoxWidth * st.size / 1000;
      for (int k = 0; k < static_cast<int>(seg->end - seg->begin); ++k) {
        Text{boxes} << f2(x + k * w + w * 0.1) << " " << f2(y) << " " << f2(w * 0.8) << " "
                    << f2(st.size * 0.7) << " re S\n";
      }
    } else if (seg != nullptr) {
      drawGlyphs(*seg, text.glyphsOf(*seg), x, y, st, spanEnd <= i && seg->level % 2 == 0);
    }
    if (i + 1 == spanEnd) t << "EMC\n";
    x += items[i].width;
  }
  page_.endText();
  if (!boxes.empty()) {
    std::string gray;
    appendFixed(gray, st.gray, 3);
    page_.stroke(gray, "0.6");
    t << boxes;
  }
}

// Glyphs are written by id, positioned by the font's own widths; where the
// shaped advance differs, a TJ adjustment corrects it, and a glyph moved off
// the pen position (a mark placed over its base) gets a text matrix of its
// own. Italic styles slant the face, which has no oblique of its own here.
// With `ownTexts`, a cluster whose glyphs do not give back its text in
// order, or stand for other text elsewhere, is drawn in a span that says
// what it reads. Readers take a span to reach from where its first glyph
// is drawn to where its last one ends; when the last is a mark drawn back
// over its base, the character spacing of that glyph makes up the rest of
// the cluster's advance (or takes back what it reaches past), else the
// reader finds a gap there and reads a space inside the word.
void PageContent::drawGlyphs(const PdfSeg& seg, std::span<const PdfGlyph> glyphs, double x,
                             double y, const PdfStyle& st, bool ownTexts) {
  const PdfFontUse& use = plan_.uses[nextUse_++];
  const bool slanted = (seg.font & 2) != 0;  // faces 2 and 3, see runFont
  Text t{page_.out()};
  auto place = [&](double px, double py) {
    page_.font(use.resource, st.size);
    page_.moveTo(px, py, slanted ? "0.2" : "0");
    t << "[<";
  };
  const double scale = st.size / 1000;
  bool open = false;
  bool inHex = false;
  auto close = [&] {
    if (open) t << (inHex ? ">" : "") << "] TJ\n";
    open = inHex = false;
  };
  double pen = x;
  std::size_t misread = 0;  // the next of use.misread
  for (std::size_t i = 0; i < glyphs.size();) {
    std::size_t end = i + 1;
    while (end < glyphs.size() && glyphs[end].cluster == glyphs[i].cluster) ++end;
    bool spanned = ownTexts && !glyphs[i].clusterText.empty();
    for (; misread < use.misread.size() && use.misread[misread] < end; ++misread)
      spanned = ownTexts;
    double clusterEnd = pen;  // where the cluster's advance ends, when spanned
    if (spanned) {
      std::u32string text = glyphs[i].clusterText;
      if (text.empty()) {
        for (std::size_t k = i; k < end; ++k) text += glyphs[k].text;
      }
      for (std::size_t k = i; k < end; ++k) clusterEnd += glyphs[k].advance * scale;
      close();
      t << "/Span << /ActualText " << pdfUnicode(fromCodePoints(text)) << " >> BDC\n";
    }
    for (; i < end; ++i) {
      const PdfGlyph& g = glyphs[i];
      const char digits[4] = {kHexDigits[g.id >> 12], kHexDigits[(g.id >> 8) & 0xF],
                              kHexDigits[(g.id >> 4) & 0xF], kHexDigits[g.id & 0xF]};
      const std::string_view hex(digits, sizeof digits);
      const bool moved = g.dx != 0 || g.dy != 0;
      // How far short of the cluster's end a reader takes the last glyph
      // of a span to end, in points (less than nothing past it).
      const double shortBy =
          spanned && i + 1 == end
              ? clusterEnd - (pen + g.dx * scale + (g.advance + g.correction) * scale)
              : 0;
      const bool stretched = std::abs(shortBy) >= kSpanGapLimit * st.size;
      if (moved || stretched) {
        close();
        if (stretched) t << f2(shortBy) << " Tc ";
        place(pen + g.dx * scale, y + g.dy * scale);
        t << hex << (stretched ? ">] TJ 0 Tc\n" : ">] TJ\n");
        pen += g.advance * scale;
        continue;
      }
      if (!open) {
        place(pen, y);
        open = inHex = true;
      } else if (!inHex) {
        t << "<";
        inHex = true;
      }
      t << hex;
      if (std::abs(g.correction) >= 0.5) {
        t << "> " << f2(g.correction) << " ";
        inHex = false;
      }
      pen += g.advance * scale;
    }
    if (spanned) {
      close();
      t << "EMC\n";
    }
  }
  close();
}

void PdfLayout::block(const std::vector<Block>& blocks, const std::vector<double>& rooms,
                      std::size_t i, PdfLinesAhead& ahead) {
  const Block& b = blocks[i];
  if (b.kind == BlockKind::kRule) {
    rule();
    return;
  }
  const std::shared_ptr<const PdfBlockLines> made = ahead.at(i);
  PdfStyle st = styleIn(b, rooms[i]);
  // Lines are as tall as their faces ask, so that tall stacks (Myanmar,
  // Tibetan) keep clear of the next line.
  st.leading = std::max(st.leading, made->faceHeight * st.size / 1000);
  const double s = st.size;
  const double L = st.leading;
  if (y < top()) y -= st.before;

  const bool quote = b.kind == BlockKind::kQuote;
  // Right-to-left blocks mirror the page: indented from the right margin,
  // their list markers on the right.
  const bool rtl = made->rtl;
  const double x0 = rtl ? kPageWidth - kMarginRight - st.indent : kMarginLeft + st.indent;
  std::string marker;
  if (isBulletItem(b)) marker = "\x95";
  if (b.kind == BlockKind::kNumberedItem) marker = std::to_string(b.num) + ".";
  const double markerWidth = textWidth(0, marker) * s / 1000;
  const double gap = isBulletItem(b) ? 12 - markerWidth : 4;
  const double mx = rtl ? x0 + gap : x0 - markerWidth - gap;

  missing += made->missing;
  const int n = static_cast<int>(made->lines.size());
  if (st.keepNext && i + 1 < blocks.size()) {
    keepWithNext(n * L + st.after, blocks[i + 1], styleIn(blocks[i + 1], rooms[i + 1]),
                 [&] { return ahead.at(i + 1)->lines.size(); });
  }

  const double h = (L - s) * 0.5;
  for (int j = 0; j < n; ++j) {
    const bool newPageStarted = need(L);
    // The quote bar covers the quote's lines on this page only, so a quote
    // that flows on never draws over the footer.
    const int barLines = quote && (j == 0 || newPageStarted) ? linesThatFit(n - j, L, h) : 0;
    y -= L - h;
    if (plan.blocks.empty() || plan.blocks.back().made != made) {
      plan.blocks.push_back({made, st, x0, marker, mx});
    }
    plan.lines.push_back({static_cast<std::uint32_t>(plan.blocks.size() - 1),
                          static_cast<std::uint32_t>(j), barLines, y});
    const std::size_t from = j == 0 ? 0 : made->lineEnds[j - 1];
    for (std::size_t k = from; k < made->lineEnds[j]; ++k) {
      const PdfSeg* seg = made->items[k].seg;
      if (seg != nullptr && seg->face >= 0) {
        plan.uses.push_back(fonts.use(seg->face, made->lines.text.glyphsOf(*seg)));
      }
    }
    y -= h;
  }
  y -= st.after;
}

// The end of a page's content: a rule, the publisher link and "Page P of
// N", whatever state the page's own content left.
std::string footer(int page, int pages) {
  const std::string pageText = "Page " + std::to_string(page) + " of " + std::to_string(pages);
  const double pageTextX = kPageWidth - kMarginRight - textWidth(0, pageText) * kFooterSize / 1000;
  std::string content;
  Text{content} << "0.78 G 0.5 w " << f2(kMarginLeft) << " 46 m " << f2(kPageWidth - kMarginRight)
                << " 46 l S\n"
                << "0.12 0.22 0.39 rg BT /F1 8.5 Tf " << pt(kMarginLeft) << " 34 Td "
                << pdfString(kPublisherText) << " Tj\n"
                << "0.5 g " << Hundredths{hundredthsOf(pageTextX) - hundredthsOf(kMarginLeft), true}
                << " 0 Td " << pdfString(pageText) << " Tj ET\n";
  return content;
}

std::string linkAnnotation() {
  std::string out;
  Text{out} << " /Annots [<< /Type /Annot /Subtype /Link /Rect [" << f2(kMarginLeft) << " 31 "
            << f2(kMarginLeft + textWidth(0, kPublisherText) * kFooterSize / 1000)
            << " 43] /Border [0 0 0] /A << /S /URI /URI (" << kPublisherURL << ") >> >>]";
  return out;
}

// A PDF date string at whole seconds in the time's own zone:
// "(D:20250304091500+10'00')", "Z" for UTC.
std::string pdfDate(const Timestamp& t) {
  const CivilTime c = civilOf(Timestamp{t.unixSeconds, 0, t.offsetSeconds});
  char buf[48];
  const int offset = t.offsetSeconds;
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[16] = "Z";
  if (offset != 0) {
    std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
  }
  std::snprintf(buf, sizeof buf, "(D:%04d%02d%02d%02d%02d%02d%s)", c.year, c.month, c.day, c.hour,
                c.minute, c.second, zone);
  return buf;
}

// The file being written, with the byte offset of every object, as pieces:
// the text between streams, and each stream's bytes as they were made, so
// that the file is never joined in memory.
struct PdfFile {
  std::vector<std::string> pieces{std::string()};  // the last one is being written
  std::size_t before = 0;                          // the bytes of the pieces before it
  std::vector<std::size_t> offsets;                // offsets[i] is object i + 1's

  std::string& out() { return pieces.back(); }
  std::size_t size() const { return before + pieces.back().size(); }

  void object(std::string_view dict) {
    offsets.push_back(size());
    Text{out()} << offsets.size() << " 0 obj\n" << dict << "\nendobj\n";
  }

  // A stream object with `entries` in its dictionary beside /Length and
  // /Filter.
  void stream(PdfStream data, std::string_view entries = "") {
    offsets.push_back(size());
    Text{out()} << offsets.size() << " 0 obj\n<< /Length " << data.bytes.size()
                << (data.compressed ? " /Filter /FlateDecode" : "") << (entries.empty() ? "" : " ")
                << entries << " >>\nstream\n";
    before += out().size() + data.bytes.size();
    pieces.push_back(std::move(data.bytes));
    pieces.emplace_back("\nendstream\nendobj\n");
  }

  void finish() {
    const std::size_t xref = size();
    const std::size_t count = offsets.size() + 1;
    Text{out()} << "xref\n0 " << count << "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
      const std::string digits = std::to_string(off);
      out().append(10 - std::min<std::size_t>(10, digits.size()), '0');
      Text{out()} << digits << " 00000 n \n";
    }
    Text{out()} << "trailer\n<< /Size " << count << " /Root " << kCatalogObject << " 0 R /Info "
                << kInfoObject << " 0 R >>\nstartxref\n"
                << xref << "\n%%EOF\n";
  }
};

}  // namespace

std::string pdfString(std::string_view bytes) {
  std::string out;
  appendPdfString(out, bytes);
  return out;
}

std::string pdfUnicode(std::string_view text) {
  std::string out = "<FEFF";
  for (char16_t unit : toUTF16(text)) {
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kHexDigits[(unit >> shift) & 0xF];
    }
  }
  out += '>';
  return out;
}

namespace {

// Places the blocks of `doc` on pages: the streams of `layout` make the
// pages' content, its fonts note the faces they draw with. `spent`, when
// given, is doc's own blocks, whose runs are dropped as soon as each
// block's lines are made, and which are gone once all are placed.
void placeBlocks(const Document& doc, std::vector<Block>* spent, PdfLayout& layout) {
  layout.y = layout.top();
  const std::vector<Block>& blocks = doc.blocks;
  const std::vector<double> rooms = markerRooms(blocks);
  PdfLinesAhead ahead(blocks.size(), layout.fonts.source(),
                      [&](std::size_t i, FontSource& fonts, PdfText& words, PdfBlockLines& made) {
                        linesOf(blocks[i], styleIn(blocks[i], rooms[i]), fonts, words, made);
                        // Nothing reads a block's runs once its lines are made (each block's
                        // are made once), so they go here, mostly on a worker, rather than on
                        // the placing thread, which all the others wait for.
                        if (spent != nullptr) std::vector<Run>().swap((*spent)[i].runs);
                      });
  std::size_t next = 0;
  // Places the blocks from `next` on, while the pages done number fewer
  // than `pages`.
  auto place = [&](std::size_t pages) {
    for (; next < blocks.size() && layout.streams.size() < pages; ++next) {
      layout.block(blocks, rooms, next, ahead);
      if (ahead.placed(next)) layout.streams.wake();
      // What spent blocks held lies scattered over the heaps of the threads
      // that made their lines, mostly in holes the pages do not reuse, so
      // it goes back to the system every so often.
      if (spent != nullptr && (next + 1) % kBlocksBetweenReleases == 0) releaseFreeMemory();
    }
  };
  // The first pages alone: most documents have no more, and need no pool.
  if (blocks.size() <= kBlocksBeforeThePool) place(kPagesBeforeThePool);
  if (next < blocks.size()) {
    ahead.startAhead();
    layout.streams.run([&] { place(SIZE_MAX); },
                       [&](std::size_t worker) { return ahead.makeAhead(worker); });
  }
  layout.damagedFonts = ahead.damagedFonts();
  layout.endPage();
  // All placed: the blocks' room goes to the file, given back to the system
  // once more after a document long enough to have done so as it went.
  if (spent != nullptr) {
    const bool large = spent->size() >= kBlocksBetweenReleases;
    std::vector<Block>().swap(*spent);
    if (large) releaseFreeMemory();
  }
}

// The file of the pages `layout` placed, titled `title`.
FilePieces fileOf(const std::string& title, const Timestamp& created, PdfLayout& layout) {
  const int pages = static_cast<int>(layout.streams.size());
  // Embedded fonts follow the pages, so a file that needs none keeps the
  // object numbers of a standard-fonts file.
  const int firstFontObject = kFirstPageObject + 2 * pages;
  std::string fontResources;
  for (std::size_t k = 0; k < kPdfFaces.size(); ++k) {
    Text{fontResources} << (k > 0 ? " /" : "/") << kPdfFaces[k].resource << " "
                        << kFirstFaceObject + static_cast<int>(k) << " 0 R";
  }
  fontResources += layout.fonts.resources(firstFontObject);
  PdfFile file;
  file.out() = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::string catalog;
  Text{catalog} << "<< /Type /Catalog /Pages " << kPageTreeObject << " 0 R >>";
  file.object(catalog);
  std::string kids;
  for (int k = 0; k < pages; ++k) {
    if (k > 0) kids += ' ';
    kids += std::to_string(kFirstPageObject + 2 * k) + " 0 R";
  }
  std::string tree;
  Text{tree} << "<< /Type /Pages /Kids [" << kids << "] /Count " << pages << " >>";
  file.object(tree);
  for (const PdfFace& face : kPdfFaces) {
    file.object(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + face.baseFont +
                " /Encoding /WinAnsiEncoding >>");
  }
  const std::string date = pdfDate(created);
  file.object("<< /Title " + pdfUnicode(title) + " /Author (" + kProductName + ") /Creator (" +
              kProductName + " " + kVersion + ") /Producer (" + kProductName + ") /CreationDate " +
              date + " /ModDate " + date + " >>");

  const std::string annots = linkAnnotation();
  for (int k = 0; k < pages; ++k) {
    std::string page;
    Text{page} << "<< /Type /Page /Parent " << kPageTreeObject << " 0 R /MediaBox [0 0 "
               << f2(kPageWidth) << " " << f2(kPageHeight) << "] /Resources << /Font << "
               << fontResources << " >> >>" << annots << " /Contents "
               << kFirstPageObject + 2 * k + 1 << " 0 R >>";
    file.object(page);
    file.stream(layout.streams.take(k, footer(k + 1, pages)));
  }
  for (PdfObject& o : layout.fonts.objects(firstFontObject)) {
    if (o.isStream) {
      file.stream(std::move(o.stream), o.dict);
    } else {
      file.object(o.dict);
    }
  }
  file.finish();
  return std::move(file.pieces);
}

// The file of `doc`; `spent` as for placeBlocks.
FilePieces piecesOf(const Document& doc, std::vector<Block>* spent, const Timestamp& created,
                    PdfShortfall* shortfall) {
  PdfLayout layout;
  placeBlocks(doc, spent, layout);
  if (shortfall != nullptr) *shortfall = {layout.missing, std::move(layout.damagedFonts)};
  return fileOf(doc.title, created, layout);
}

}  // namespace

std::string renderPDF(const Document& doc, PdfShortfall* shortfall) {
  return renderPDF(doc, nowLocal(), shortfall);
}

std::string renderPDF(const Document& doc, const Timestamp& created, PdfShortfall* shortfall) {
  return joinPieces(renderPDFPieces(doc, created, shortfall));
}

FilePieces renderPDFPieces(const Document& doc, const Timestamp& created, PdfShortfall* shortfall) {
  return piecesOf(doc, nullptr, created, shortfall);
}

FilePieces renderPDFPieces(Document&& doc, const Timestamp& created, PdfShortfall* shortfall) {
  return piecesOf(doc, &doc.blocks, created, shortfall);
}

}  // namespace murmuro
