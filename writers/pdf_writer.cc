#include "writers/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/build_config.h"
#include "base/utf8.h"
#include "writers/pdf_fonts.h"
#include "writers/pdf_text.h"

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

// Objects before the first page: catalog, page tree, four fonts, info.
constexpr int kFirstPageObject = 8;

// Appends `v` in plain decimal notation with `digits` decimals, whatever
// the process locale says about decimal separators.
void appendFixed(std::string& out, double v, int digits) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  out.append(buf, r.ptr);
}

// Appends literal pieces and numbers to a string, so that each format reads
// close to what it produces: Text{out} << "BT /F1 " << f2(size) << " Tf".
// Whole numbers print as decimals, Fixed values with their decimals.
struct Fixed {
  double v;
  int digits;
};
Fixed f2(double v) { return {v, 2}; }
Fixed f3(double v) { return {v, 3}; }

struct Text {
  std::string& out;
  Text& operator<<(std::string_view s) {
    out += s;
    return *this;
  }
  Text& operator<<(Fixed f) {
    appendFixed(out, f.v, f.digits);
    return *this;
  }
  Text& operator<<(int n) {
    out += std::to_string(n);
    return *this;
  }
  Text& operator<<(std::size_t n) {
    out += std::to_string(n);
    return *this;
  }
};

// Layout state while the blocks of one document are placed.
struct PdfLayout {
  std::vector<std::string> pages;  // uncompressed content, one per page
  double y = 0;                    // current height, from the page bottom
  PdfFonts fonts;                  // the installed faces the pages use
  int missing = 0;                 // characters drawn as placeholder boxes

  std::string& cur() { return pages.back(); }
  double top() const { return kPageHeight - kMarginTop; }

  void newPage() {
    pages.emplace_back();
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

  void drawLine(const PdfLine& line, double x0, const PdfStyle& st);
  void drawGlyphs(const PdfSeg& seg, double x, const PdfStyle& st);

  // A separator, unless it would open a page: at the top of one, or with no
  // room left on this one (the page break separates well enough).
  void rule() {
    if (y == top() || y - 18 < kMarginBottom) return;
    y -= 8;
    Text{cur()} << "0.78 G 0.6 w " << f2(kMarginLeft) << " " << f2(y) << " m "
                << f2(kPageWidth - kMarginRight) << " " << f2(y) << " l S\n";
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

  // The lines of `b` in style `st`.
  std::vector<PdfLine> linesOf(const Block& b, const PdfStyle& st, int& missingCount) {
    return fillLines(splitWords(b.Runs, st.bold, st.italic, fonts.source(), missingCount),
                     kTextWidth - (b.Kind == BlockKind::kQuote ? 2 : 1) * st.indent, st.size);
  }

  void keepWithNext(double height, const Block& next, double nextMarkerRoom);
  void block(const Block& b, const Block* next, double markerRoom, double nextMarkerRoom);
};

// A block's style, with a list item's text after its list's marker room, so
// that "10." and wider stay clear of the margin.
PdfStyle styleIn(const Block& b, double markerRoom) {
  PdfStyle st = styleFor(b);
  if (markerRoom > 0) st.indent += markerRoom - kListMarkerRoom;
  return st;
}

// Starts a new page before a heading of `height` points (its space after
// included) unless it fits with
// the first two lines of the block after it (one, if that is all it has).
// A heading that fits with one line stays, too, when moving it would leave
// this page more than two-thirds empty.
void PdfLayout::keepWithNext(double height, const Block& next, double nextMarkerRoom) {
  if (y == top() || next.Kind == BlockKind::kRule) return;
  const PdfStyle st = styleIn(next, nextMarkerRoom);
  int uncounted = 0;
  const int lines = std::min<int>(2, static_cast<int>(linesOf(next, st, uncounted).size()));
  const double withOne = height + st.before + st.leading;
  const double withTwo = height + st.before + lines * st.leading;
  if (y - withTwo >= kMarginBottom) return;
  const bool mostlyEmpty = y - kMarginBottom > 2.0 / 3.0 * (top() - kMarginBottom);
  if (mostlyEmpty && y - withOne >= kMarginBottom) return;
  newPage();
}

// The width of a numbered item's marker ("10.") in points.
double markerWidth(const Block& b) {
  return textWidth(0, std::to_string(b.Num) + ".") * styleFor(b).size / 1000;
}

// The room each block's list marker gets before its text: for the items of
// one list (a run of list items) at one level, the widest number and a gap,
// and never less than kListMarkerRoom; 0 for other blocks.
std::vector<double> markerRooms(const std::vector<Block>& blocks) {
  constexpr double kGap = 4;
  std::vector<double> rooms(blocks.size(), 0);
  for (std::size_t first = 0; first < blocks.size();) {
    const auto isItem = [&](std::size_t i) {
      return i < blocks.size() &&
             (blocks[i].Kind == BlockKind::kListItem || blocks[i].Kind == BlockKind::kNumberedItem);
    };
    if (!isItem(first)) {
      ++first;
      continue;
    }
    std::size_t end = first;
    double widest[4] = {kListMarkerRoom, kListMarkerRoom, kListMarkerRoom, kListMarkerRoom};
    for (; isItem(end); ++end) {
      if (blocks[end].Kind == BlockKind::kNumberedItem) {
        double& w = widest[std::clamp(blocks[end].Indent, 0, 3)];
        w = std::max(w, markerWidth(blocks[end]) + kGap);
      }
    }
    for (std::size_t i = first; i < end; ++i) rooms[i] = widest[std::clamp(blocks[i].Indent, 0, 3)];
    first = end;
  }
  return rooms;
}

// One thing a line draws, left to right once reordered: a segment, or the
// space between two words.
struct LineItem {
  const PdfSeg* seg;  // nullptr for a space
  double width;       // points
  std::uint8_t level;
};

// Reverses every run of items at `level` or deeper, from the deepest level
// down to the lowest odd one: the reordering of a line by the Unicode
// Bidirectional Algorithm (rule L2). Spaces take the lower level of their
// neighbours.
void reorder(std::vector<LineItem>& items) {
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

void PdfLayout::drawLine(const PdfLine& line, double x0, const PdfStyle& st) {
  const double sp = 278 * st.size / 1000;
  std::vector<LineItem> items;
  bool rtl = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i > 0 && !line[i].glued) items.push_back({nullptr, sp, 0});
    for (const PdfSeg& seg : line[i].segs) {
      items.push_back({&seg, seg.width() * st.size / 1000, seg.level});
      rtl = rtl || seg.level > 0;
    }
  }
  if (rtl) reorder(items);

  Text t{cur()};
  t << f3(st.gray) << " g\nBT\n";
  std::string boxes;
  double x = x0;
  for (const LineItem& item : items) {
    const PdfSeg* seg = item.seg;
    if (seg != nullptr && seg->face == kHelvetica) {
      t << "/F" << (seg->font + 1) << " " << f2(st.size) << " Tf 1 0 0 1 " << f2(x) << " " << f2(y)
        << " Tm " << pdfString(seg->text) << " Tj\n";
    } else if (seg != nullptr && seg->face == kPlaceholder) {
      const double w = kBoxWidth * st.size / 1000;
      for (int k = 0; k < seg->boxes; ++k) {
        Text{boxes} << f2(x + k * w + w * 0.1) << " " << f2(y) << " " << f2(w * 0.8) << " "
                    << f2(st.size * 0.7) << " re S\n";
      }
    } else if (seg != nullptr) {
      drawGlyphs(*seg, x, st);
    }
    x += item.width;
  }
  t << "ET\n";
  if (!boxes.empty()) {
    t << f3(st.gray) << " G 0.6 w\n" << boxes;
  }
}

// Glyphs are written by id, positioned by the font's own widths; where the
// shaped advance differs, a TJ adjustment corrects it, and a glyph moved off
// the pen position (a mark placed over its base) gets a text matrix of its
// own. Italic styles slant the face, which has no oblique of its own here.
void PdfLayout::drawGlyphs(const PdfSeg& seg, double x, const PdfStyle& st) {
  const std::string resource = fonts.use(seg);
  const bool slanted = (seg.font & 2) != 0;  // faces 2 and 3, see runFont
  Text t{cur()};
  auto place = [&](double px, double py) {
    t << "/" << resource << " " << f2(st.size) << " Tf 1 0 " << (slanted ? "0.2" : "0") << " 1 "
      << f2(px) << " " << f2(py) << " Tm [<";
  };
  const double scale = st.size / 1000;
  // Readers take the logical text from the span instead of the glyphs.
  if (!seg.actualText.empty()) {
    t << "/Span << /ActualText " << pdfUnicode(fromCodePoints(seg.actualText)) << " >> BDC\n";
  }
  bool open = false;
  bool inHex = false;
  double pen = x;
  for (const PdfGlyph& g : seg.glyphs) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", g.id);
    if (g.dx != 0 || g.dy != 0) {
      if (open) t << (inHex ? ">" : "") << "] TJ\n";
      open = inHex = false;
      place(pen + g.dx * scale, y + g.dy * scale);
      t << hex << ">] TJ\n";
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
    const double correction = fonts.source().advance(seg.face, g.id) - g.advance;
    if (std::abs(correction) >= 0.5) {
      t << "> " << f2(correction) << " ";
      inHex = false;
    }
    pen += g.advance * scale;
  }
  if (open) t << (inHex ? ">" : "") << "] TJ\n";
  if (!seg.actualText.empty()) t << "EMC\n";
}

void PdfLayout::block(const Block& b, const Block* next, double markerRoom, double nextMarkerRoom) {
  if (b.Kind == BlockKind::kRule) {
    rule();
    return;
  }
  const PdfStyle st = styleIn(b, markerRoom);
  const double s = st.size;
  const double L = st.leading;
  if (y < top()) y -= st.before;

  const bool quote = b.Kind == BlockKind::kQuote;
  const double x0 = kMarginLeft + st.indent;
  std::string marker;
  if (b.Kind == BlockKind::kListItem) marker = "\x95";
  if (b.Kind == BlockKind::kNumberedItem) marker = std::to_string(b.Num) + ".";

  const std::vector<PdfLine> lines = linesOf(b, st, missing);
  const int n = static_cast<int>(lines.size());
  if (st.keepNext && next != nullptr) keepWithNext(n * L + st.after, *next, nextMarkerRoom);

  const double h = (L - s) * 0.5;
  for (int j = 0; j < n; ++j) {
    const bool newPageStarted = need(L);
    // The quote bar covers the quote's lines on this page only, so a quote
    // that flows on never draws over the footer.
    const int barLines = quote && (j == 0 || newPageStarted) ? linesThatFit(n - j, L, h) : 0;
    y -= L - h;
    if (j == 0 && !marker.empty()) {
      const double mx =
          b.Kind == BlockKind::kListItem ? x0 - 12 : x0 - textWidth(0, marker) * s / 1000 - 4;
      Text{cur()} << f3(st.gray) << " g\nBT /F1 " << f2(s) << " Tf 1 0 0 1 " << f2(mx) << " "
                  << f2(y) << " Tm " << pdfString(marker) << " Tj ET\n";
    }
    if (barLines > 0) {
      Text{cur()} << "0.8 G 1.5 w " << f2(x0 - 10) << " " << f2(y + s) << " m " << f2(x0 - 10)
                  << " " << f2(y - (barLines - 1) * L - 3) << " l S\n";
    }
    drawLine(lines[j], x0, st);
    y -= h;
  }
  y -= st.after;
}

void appendFooter(std::string& content, int page, int pages) {
  const std::string pageText = "Page " + std::to_string(page) + " of " + std::to_string(pages);
  const double pageTextX = kPageWidth - kMarginRight - textWidth(0, pageText) * kFooterSize / 1000;
  Text{content} << "0.78 G 0.5 w " << f2(kMarginLeft) << " 46 m " << f2(kPageWidth - kMarginRight)
                << " 46 l S\n"
                << "0.12 0.22 0.39 rg BT /F1 8.5 Tf 1 0 0 1 " << f2(kMarginLeft) << " 34 Tm "
                << pdfString(kPublisherText) << " Tj ET\n"
                << "0.5 g BT /F1 8.5 Tf 1 0 0 1 " << f2(pageTextX) << " 34 Tm "
                << pdfString(pageText) << " Tj ET\n";
}

std::string linkAnnotation() {
  std::string out;
  Text{out} << " /Annots [<< /Type /Annot /Subtype /Link /Rect [" << f2(kMarginLeft) << " 31 "
            << f2(kMarginLeft + textWidth(0, kPublisherText) * kFooterSize / 1000)
            << " 43] /Border [0 0 0] /A << /S /URI /URI (" << kPublisherURL << ") >> >>]";
  return out;
}

// `in` deflated with zlib framing at the default level, or nothing when
// zlib runs out of memory (compressBound rules out a short buffer).
std::optional<std::string> compress(const std::string& in) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    return std::nullopt;
  }
  out.resize(size);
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

// The file being written, with the byte offset of every object.
struct PdfFile {
  std::string out;
  std::vector<std::size_t> offsets;  // offsets[i] is object i + 1's

  void object(std::string_view dict) {
    offsets.push_back(out.size());
    Text{out} << offsets.size() << " 0 obj\n" << dict << "\nendobj\n";
  }

  // A content stream, compressed; stored as it is in the rare case that
  // zlib cannot work, since a larger file beats a broken one.
  void stream(const std::string& content, std::string_view entries = "") {
    const std::optional<std::string> packed = compress(content);
    const std::string& data = packed ? *packed : content;
    offsets.push_back(out.size());
    Text{out} << offsets.size() << " 0 obj\n<< /Length " << data.size()
              << (packed ? " /Filter /FlateDecode" : "") << (entries.empty() ? "" : " ") << entries
              << " >>\nstream\n"
              << data << "\nendstream\nendobj\n";
  }

  void finish() {
    const std::size_t xref = out.size();
    const std::size_t size = offsets.size() + 1;
    Text{out} << "xref\n0 " << size << "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
      const std::string digits = std::to_string(off);
      out.append(10 - std::min<std::size_t>(10, digits.size()), '0');
      Text{out} << digits << " 00000 n \n";
    }
    Text{out} << "trailer\n<< /Size " << size << " /Root 1 0 R /Info 7 0 R >>\nstartxref\n"
              << xref << "\n%%EOF\n";
  }
};

}  // namespace

std::string pdfString(std::string_view bytes) {
  std::string out = "(";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F) {
      const char oct[] = {'\\', static_cast<char>('0' + (b >> 6)),
                          static_cast<char>('0' + ((b >> 3) & 7)),
                          static_cast<char>('0' + (b & 7))};
      out.append(oct, sizeof oct);
    } else {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
  }
  out += ')';
  return out;
}

std::string pdfUnicode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  for (char16_t unit : toUTF16(text)) {
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += kHex[(unit >> shift) & 0xF];
    }
  }
  out += '>';
  return out;
}

std::string renderPDF(const Document& doc, int* missing) {
  return renderPDF(doc, nowLocal(), missing);
}

std::string renderPDF(const Document& doc, const Timestamp& created, int* missing) {
  PdfLayout layout;
  layout.newPage();
  const std::vector<Block>& blocks = doc.Blocks;
  const std::vector<double> rooms = markerRooms(blocks);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const bool last = i + 1 == blocks.size();
    layout.block(blocks[i], last ? nullptr : &blocks[i + 1], rooms[i], last ? 0 : rooms[i + 1]);
  }

  const int pages = static_cast<int>(layout.pages.size());
  if (missing != nullptr) *missing = layout.missing;
  // Embedded fonts follow the pages, so a file that needs none keeps the
  // object numbers of a standard-fonts file.
  const int firstFontObject = kFirstPageObject + 2 * pages;
  const std::string fontResources = layout.fonts.resources(firstFontObject);
  PdfFile file;
  file.out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  file.object("<< /Type /Catalog /Pages 2 0 R >>");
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
  file.object("<< /Title " + pdfUnicode(doc.Title) + " /Author (" + kProductName + ") /Creator (" +
              kProductName + " " + kVersion + ") /Producer (" + kProductName + ") /CreationDate " +
              date + " /ModDate " + date + " >>");

  const std::string annots = linkAnnotation();
  for (int k = 0; k < pages; ++k) {
    std::string& content = layout.pages[k];
    appendFooter(content, k + 1, pages);
    std::string page;
    Text{page} << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << f2(kPageWidth) << " "
               << f2(kPageHeight)
               << "] /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R "
                  "/F4 6 0 R"
               << fontResources << " >> >>" << annots << " /Contents "
               << kFirstPageObject + 2 * k + 1 << " 0 R >>";
    file.object(page);
    file.stream(content);
    content = std::string();  // the page's bytes now live in the file
  }
  for (const PdfObject& o : layout.fonts.objects(firstFontObject)) {
    if (o.isStream) {
      file.stream(o.data, o.dict);
    } else {
      file.object(o.dict);
    }
  }
  file.finish();
  return std::move(file.out);
}

}  // namespace murmuro
