// Figures for the plain-text, RTF and Word writers: a 1,000-item combined
// document and 1,000 one-item documents rendered to each format, with the
// time and peak heap use of each, and zlib alone deflating the same Word
// parts at the default level, to show what the package costs beyond its
// compression.
//
// Run: build/linux/bench/writers_text_docx
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_count.h"
#include "document/document.h"
#include "tests/support/blocks.h"
#include "writers/docx_parts.h"
#include "writers/docx_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace murmuro {
namespace {

using test::block;

// The blocks of one item, shaped like an assembled conversation.
void appendItem(std::vector<Block>& out, int i, BlockKind titleKind, BlockKind headingKind) {
  const std::string n = std::to_string(i);
  out.push_back(block(titleKind, {{"Conversation " + n + " about the week\u2019s plans"}}));
  out.push_back(
      block(BlockKind::kMeta, {{"Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am to 9:40 am"}}));
  out.push_back(block(BlockKind::kParagraph,
                      {{"In short: ", true}, {"Team agreed on priorities & next steps."}}));
  out.push_back(block(headingKind, {{"Key points"}}));
  std::string summary;
  for (int w = 0; w < 120; ++w) summary += "discussed point " + std::to_string(w) + " ";
  out.push_back(
      block(BlockKind::kParagraph, {{summary}, {"caf\u00e9", false, true}, {" <done>."}}));
  for (int a = 1; a <= 3; ++a) {
    out.push_back(block(BlockKind::kListItem,
                        {{"The "}, {"mobile release", true}, {" step " + std::to_string(a)}}));
  }
  out.push_back(block(BlockKind::kNumberedItem, {{"Ship the beta to 50 users first."}}, 1));
  out.push_back(block(BlockKind::kQuote, {{"\"Let's keep the scope small.\""}}));
}

Document combined(int items) {
  Document d{"Conversation summaries, 1 Jan 2025 to 31 Dec 2025", {}};
  d.blocks.push_back(block(BlockKind::kTitle, {{d.title}}));
  d.blocks.push_back(block(BlockKind::kMeta, {{std::to_string(items) + " items from Fieldy."}}));
  for (int i = 0; i < items; ++i) {
    if (i > 0) d.blocks.push_back(block(BlockKind::kRule, {}));
    appendItem(d.blocks, i, BlockKind::kHeading1, BlockKind::kHeading2);
  }
  return d;
}

std::vector<Document> separate(int items) {
  std::vector<Document> docs(items);
  for (int i = 0; i < items; ++i) {
    docs[i].title = "Conversation " + std::to_string(i);
    appendItem(docs[i].blocks, i, BlockKind::kTitle, BlockKind::kHeading1);
  }
  return docs;
}

// Runs `work` once, printing its time, the peak heap above what was live
// before it, and the bytes it produced.
void measure(const char* name, const std::function<std::size_t()>& work) {
  const std::size_t before = bench::startHeapPhase();
  const bench::Clock::time_point start = bench::Clock::now();
  const std::size_t bytes = work();
  const double ms = bench::msSince(start);
  std::printf("%-34s %9.1f ms  peak heap %9.1f KiB  output %9.1f KiB\n", name, ms,
              bench::heapPeakAbove(before) / 1024.0, bytes / 1024.0);
}

// The Word package's parts before compression, as one buffer.
std::string wordParts(const Document& doc) {
  std::string all(docxBodyOpen());
  for (const Block& b : doc.blocks) all += docxPara("Normal", "", docxRuns(b.runs));
  all += docxBodyClose();
  all += docxStylesPart();
  all += docxFooterPart();
  all += docxContentTypesPart();
  return all;
}

}  // namespace
}  // namespace murmuro

int main() {
  using namespace murmuro;
  constexpr int kItems = 1000;
  const Document big = combined(kItems);
  const std::vector<Document> many = separate(kItems);
  std::printf("%d items: combined document of %zu blocks, %d separate documents\n\n", kItems,
              big.blocks.size(), kItems);

  measure("txt, combined", [&] { return renderText(big).size(); });
  measure("txt, 1,000 separate", [&] {
    std::size_t n = 0;
    for (const Document& d : many) n += renderText(d).size();
    return n;
  });
  measure("rtf, combined", [&] { return renderRTF(big).size(); });
  measure("rtf, 1,000 separate", [&] {
    std::size_t n = 0;
    for (const Document& d : many) n += renderRTF(d).size();
    return n;
  });
  measure("docx, combined", [&] { return renderDOCX(big)->size(); });
  measure("docx, 1,000 separate", [&] {
    std::size_t n = 0;
    for (const Document& d : many) n += renderDOCX(d)->size();
    return n;
  });

  // zlib alone on roughly the same bytes, at the default level, in one call.
  const std::string raw = wordParts(big);
  measure("zlib alone, combined docx parts", [&] {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
              Z_DEFAULT_COMPRESSION);
    return static_cast<std::size_t>(size);
  });
  std::printf(
      "\ndocx parts uncompressed: %.1f KiB. The heap figures leave out zlib's own\n"
      "buffers, about 260 KiB per compressor, taken from malloc and freed after each part.\n",
      raw.size() / 1024.0);
  return 0;
}
