// Figures for the PDF writer: a 1,000-item combined document and 1,000
// one-item documents rendered to PDF, with time and peak heap use of each,
// zlib alone deflating the same page content at the default level, and a
// 1,000-item combined document of Chinese, Japanese and Korean text, drawn
// with embedded subsets of the installed fonts.
//
// Run: build/linux/bench/writers_pdf [FOLDER]
// With FOLDER, the CJK file is written there as cjk.pdf, beside cjk.html,
// the same text as a web page, for bench/cjk_chromium.sh to print with
// Chromium.
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_count.h"
#include "bench/inflate.h"
#include "document/document.h"
#include "tests/support/blocks.h"
#include "writers/pdf_writer.h"

namespace murmuro {
namespace {

using test::block;
using test::plain;

using bench::Clock;
using bench::msSince;

// The blocks of one item, shaped like an assembled conversation.
void appendItem(std::vector<Block>& out, int i, BlockKind heading) {
  const std::string n = std::to_string(i);
  out.push_back(block(heading, {plain("Conversation " + n + " about the week\u2019s plans")}));
  out.push_back(
      block(BlockKind::kMeta, {plain("Sample \u00b7 conversation \u00b7 Tue 3 Mar 2026 09:15")}));
  std::string summary;
  for (int w = 0; w < 120; ++w) summary += "discussed item " + std::to_string(w) + " ";
  Block p = block(BlockKind::kParagraph);
  p.runs = {Run{"Summary: ", true, false}, Run{summary, false, false}};
  out.push_back(p);
  out.push_back(block(BlockKind::kHeading2, {plain("Action items")}));
  for (int a = 1; a <= 3; ++a) {
    out.push_back(
        block(BlockKind::kListItem, {plain("\u2610 Follow up on point " + std::to_string(a))}));
  }
  out.push_back(block(BlockKind::kNumberedItem, {plain("Numbered step")}, 1));
  out.push_back(block(BlockKind::kQuote, {plain("A remark worth quoting from conversation " + n)}));
}

Document combined(int items) {
  Document d;
  d.title = "Murmuro export: " + std::to_string(items) + " items";
  d.blocks.push_back(block(BlockKind::kTitle, {plain(d.title)}));
  for (int i = 0; i < items; ++i) {
    if (i > 0) d.blocks.push_back(block(BlockKind::kRule));
    appendItem(d.blocks, i, BlockKind::kHeading1);
  }
  return d;
}

Document single(int i) {
  Document d;
  d.title = "Conversation " + std::to_string(i);
  d.blocks.push_back(block(BlockKind::kTitle, {plain(d.title)}));
  appendItem(d.blocks, i, BlockKind::kHeading2);
  return d;
}

// One item of CJK text: a heading, a meta line and a summary of a few
// hundred characters in each of the three scripts.
const char* const kCjk[] = {
    "会议推迟到星期四，请通知所有人。我们讨论了预算、时间表和下一步的工作安排。",
    "会議は木曜日に延期されました。予算と日程、次の作業について話し合いました。",
    "회의가 목요일로 연기되었습니다. 예산과 일정, 다음 작업에 대해 논의했습니다.",
};

Document cjk(int items) {
  Document d;
  d.title = "会議の記録: " + std::to_string(items);
  d.blocks.push_back(block(BlockKind::kTitle, {plain(d.title)}));
  for (int i = 0; i < items; ++i) {
    if (i > 0) d.blocks.push_back(block(BlockKind::kRule));
    d.blocks.push_back(block(BlockKind::kHeading1, {plain("会议 " + std::to_string(i) + " 第" +
                                                          std::to_string(i % 7 + 1) + "周")}));
    d.blocks.push_back(
        block(BlockKind::kMeta, {plain("Sample \u00b7 conversation \u00b7 Tue 3 Mar 2026 09:15")}));
    std::string summary;
    for (int k = 0; k < 3; ++k) summary += kCjk[(i + k) % 3];
    d.blocks.push_back(block(BlockKind::kParagraph, {plain(summary)}));
  }
  return d;
}

// The same document as a plain web page, for a browser to print.
std::string html(const Document& d) {
  std::string out = "<!doctype html><meta charset=\"utf-8\"><title>" + d.title +
                    "</title><style>body{font-family:sans-serif;margin:58pt}</style>\n";
  for (const Block& b : d.blocks) {
    const std::string tag = b.kind == BlockKind::kTitle      ? "h1"
                            : b.kind == BlockKind::kHeading1 ? "h2"
                            : b.kind == BlockKind::kRule     ? "hr"
                                                             : "p";
    out += "<" + tag + ">" + (b.runs.empty() ? "" : b.runs[0].text + "</" + tag + ">") + "\n";
  }
  return out;
}

std::size_t pageCount(const std::string& pdf) {
  std::size_t n = 0;
  for (std::size_t at = pdf.find("/Type /Page /"); at != std::string::npos;
       at = pdf.find("/Type /Page /", at + 1))
    ++n;
  return n;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The uncompressed page contents of a rendered file.
std::vector<std::string> contents(const std::string& pdf) {
  static const std::regex head(R"(<< /Length (\d+) /Filter /FlateDecode >>\nstream\n)");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), head); it != std::sregex_iterator();
       ++it) {
    const std::size_t begin = it->position() + it->length();
    out.push_back(bench::inflateAll(pdf.substr(begin, std::stoul((*it)[1]))));
  }
  return out;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  using namespace murmuro;
  constexpr int kItems = 1000;

  Document big = combined(kItems);
  std::size_t base = bench::startHeapPhase();
  Clock::time_point t = Clock::now();
  const std::string pdf = renderPDF(big);
  const double bigMs = msSince(t);
  const double bigPeak = bench::heapPeakAbove(base) / 1048576.0;
  const std::vector<std::string> pages = contents(pdf);
  std::size_t raw = 0;
  for (const std::string& c : pages) raw += c.size();
  std::printf(
      "combined, %d items: %.1f ms, %zu pages, %.2f MiB file, "
      "%.2f MiB content, peak heap %.1f MiB above the document\n",
      kItems, bigMs, pages.size(), pdf.size() / 1048576.0, raw / 1048576.0, bigPeak);

  std::vector<Document> docs;
  for (int i = 0; i < kItems; ++i) docs.push_back(single(i));
  base = bench::startHeapPhase();
  std::size_t bytes = 0;
  t = Clock::now();
  for (const Document& d : docs) bytes += renderPDF(d).size();
  const double sepMs = msSince(t);
  std::printf(
      "separate, %d documents: %.1f ms (%.3f ms each), %.2f MiB in "
      "all, peak heap %.2f MiB above the documents\n",
      kItems, sepMs, sepMs / kItems, bytes / 1048576.0, bench::heapPeakAbove(base) / 1048576.0);

  std::size_t packed = 0;
  t = Clock::now();
  for (const std::string& c : pages) {
    uLongf size = compressBound(static_cast<uLong>(c.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(c.data()),
              static_cast<uLong>(c.size()), Z_DEFAULT_COMPRESSION);
    packed += size;
  }
  const double zMs = msSince(t);
  std::printf(
      "zlib alone on the combined pages: %.1f ms (%.0f%% of the "
      "render), %.2f MiB to %.2f MiB\n",
      zMs, 100 * zMs / bigMs, raw / 1048576.0, packed / 1048576.0);

  const Document cjkDoc = cjk(kItems);
  renderPDF(cjk(1));  // the fonts are looked up once per process
  base = bench::startHeapPhase();
  t = Clock::now();
  const std::string cjkPdf = renderPDF(cjkDoc);
  const double cjkMs = msSince(t);
  std::printf(
      "CJK combined, %d items: %.1f ms, %zu pages, %.2f MiB file, peak heap "
      "%.1f MiB above the document\n",
      kItems, cjkMs, pageCount(cjkPdf), cjkPdf.size() / 1048576.0,
      bench::heapPeakAbove(base) / 1048576.0);
  if (argc > 1) {
    writeFile(std::string(argv[1]) + "/cjk.pdf", cjkPdf);
    writeFile(std::string(argv[1]) + "/cjk.html", html(cjkDoc));
  }

  std::printf("process peak resident set: %.1f MiB\n", bench::peakResidentMiB().value_or(0));
  return 0;
}
