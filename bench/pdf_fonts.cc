// Figures for the embedded fonts of PDFs: separate one-item documents in
// scripts that Helvetica lacks (CJK and others), rendered one after another,
// with time and size per document: documents that draw the same glyphs, and
// documents that each draw a glyph of their own besides (a subset made for
// every document, where the other case shares one). Builds on both platforms; on Windows it
// shows what reading font tables through GDI and cutting them costs.
// First of all, the first document of the process in many scripts: what
// loading each face it draws with costs, with the check that passes over a
// damaged font file (fontconfig's lists read beforehand, as the program
// does beside the first fetch).
//
// Run: build/linux/bench/pdf_fonts [FOLDER]
//      wine build/windows/bench/pdf_fonts.exe [FOLDER]
// With FOLDER, the first document of each script is written there as
// NAME.pdf, for comparing renderings of two builds (a fixed date, so that
// equal files are equal bytes).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "base/utf8.h"
#include "bench/bench_util.h"
#include "document/document.h"
#include "fonts/font_source.h"
#include "tests/support/blocks.h"
#include "writers/pdf_writer.h"

namespace murmuro {
namespace {

using test::block;
using test::plain;

struct Script {
  const char* name;
  const char* text;
  char32_t letters;  // the first of 50 letters of the script, one for each document
};
const Script kScripts[] = {
    {"chinese", "会议推迟到星期四，请通知所有人。我们讨论了预算、时间表和下一步的工作安排。",
     U'\u4E00'},
    {"japanese", "会議は木曜日に延期されました。予算と日程、次の作業について話し合いました。",
     U'\u3041'},
    {"korean", "회의가 목요일로 연기되었습니다. 예산과 일정, 다음 작업에 대해 논의했습니다.",
     U'\uAC00'},
    {"russian", "Встреча перенесена на четверг. Обсудили бюджет, сроки и следующие шаги.",
     U'\u0410'},
    {"arabic", "تم تأجيل الاجتماع إلى يوم الخميس. ناقشنا الميزانية والجدول الزمني.", U'\u0671'},
    {"hindi", "बैठक गुरुवार तक स्थगित कर दी गई है। हमने बजट और समय पर चर्चा की।", U'\u0905'},
    {"mixed", "Grüße 会议 회의 Встреча नमस्ते ภาษาไทย שלום 👍", U'\u4E00'},
};

// One item: a heading and a few paragraphs in the script, the first with
// the script's letter `own` when it is not 0.
Document item(const Script& s, int i, char32_t own) {
  Document d;
  d.title = std::string(s.name) + " " + std::to_string(i);
  d.blocks.push_back(block(BlockKind::kTitle, {plain(s.text)}));
  const std::string letter = fromCodePoints(std::u32string(own != 0, own));
  for (int k = 0; k < 4; ++k)
    d.blocks.push_back(block(BlockKind::kParagraph, {plain(s.text + (k == 0 ? letter : ""))}));
  return d;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  using namespace murmuro;
  constexpr int kDocuments = 50;
  const Timestamp created = localMidnight(2026, 3, 2);
  prepareFonts();
  const Script& mixed = kScripts[std::size(kScripts) - 1];
  const bench::Clock::time_point first = bench::Clock::now();
  const std::size_t firstBytes = renderPDF(item(mixed, 0, 0), created).size();
  std::printf(
      "first document of the process, %s scripts (faces loaded and checked): %.1f ms, %.1f KB\n",
      mixed.name, bench::msSince(first), firstBytes / 1024.0);
  for (const Script& s : kScripts) {
    for (bool own : {false, true}) {
      std::vector<Document> docs;
      for (int i = 0; i < kDocuments; ++i)
        docs.push_back(item(s, i, own ? s.letters + static_cast<char32_t>(i) : 0));
      std::size_t bytes = 0;
      std::string first;
      const bench::Clock::time_point start = bench::Clock::now();
      for (const Document& d : docs) {
        std::string pdf = renderPDF(d, created);
        bytes += pdf.size();
        if (first.empty()) first = std::move(pdf);
      }
      const double ms = bench::msSince(start);
      std::printf("%-9s %d separate documents, %s: %.1f ms (%.2f ms each), %.1f KB each\n", s.name,
                  kDocuments, own ? "a glyph of its own each" : "the same glyphs", ms,
                  ms / kDocuments, bytes / 1024.0 / kDocuments);
      if (argc > 1 && !own) {
        std::ofstream(std::string(argv[1]) + "/" + s.name + ".pdf", std::ios::binary)
            .write(first.data(), static_cast<std::streamsize>(first.size()));
      }
    }
  }
  return 0;
}
