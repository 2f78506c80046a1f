// Hiding personal details: what hiding every kind (e-mail addresses, phone
// numbers, cards, IBANs and a list of 20 names) adds to an export of the
// 10,000 items of a corpus written by bench/corpus.py, one combined
// Markdown file (the quickest format, so the share of hiding is largest)
// and one combined Word file (the page's first choice),
// through the export request as the page and the command line make it, and
// how fast the finders read text on their own. Each time is the median
// of five runs (seven for the exports, taking turns, and the ratio the
// median of each hiding export's to the plain one's just before it); every
// export goes into a fresh folder.
//
// Usage: bench_hide_details CORPUS.json
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "bench/bench_util.h"
#include "bench/corpus_items.h"
#include "export/export_runner.h"
#include "export/hide_details.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// The corpus's own names, as a user would list the people in their notes.
constexpr const char* kNames =
    "Ana\nBen\nChloé\nDmitri\nEmeka\nFatima\nGrace\nHiro\nInes\nJonas\nKavya\nLars\nMei\n"
    "Nadia\nOmar\nPriya\nQuinn\nRosa\nSven\nTomás\n";

int run(const fs::path& corpus) {
  std::vector<Item> items = bench::readCorpus(corpus, 10000);
  if (items.empty()) {
    std::fprintf(stderr, "bench_hide_details: no items in %s\n", corpus.string().c_str());
    return 1;
  }
  // Some details for the finders to find: one item in ten has each kind.
  for (std::size_t i = 0; i < items.size(); i += 10) {
    items[i].summary += "\n\nCall +1 (555) 123-4567 or write to ana.berg@example.com.";
    items[i].actionItems.push_back("Pay DE89 3704 0044 0532 0130 00 with 4111 1111 1111 1111");
  }
  HideChoice choice;
  choice.email = choice.phone = choice.card = choice.iban = choice.words = true;
  choice.wordLines = kNames;
  const DetailHider hider(choice);

  const fs::path scratch = fs::temp_directory_path() / ("bench-hide-" + std::to_string(::getpid()));
  int folder = 0;
  ExportRequest request;
  request.layout = "combined";
  std::size_t hiddenInExport = 0;
  const auto exportOnce = [&](const HideChoice& hide) {
    request.folder = (scratch / std::to_string(folder++)).string();
    request.hide = hide;
    const ExportResult result = exportItems(refsTo(items), request);
    hiddenInExport = result.hidden.total();
    if (result.error) std::fprintf(stderr, "export failed: %s\n", errMessage(result.error).c_str());
  };

  std::size_t bytes = 0;
  for (const Item& item : items) {
    bytes += item.title.size() + item.shortSummary.size() + item.summary.size();
    for (const std::string& a : item.actionItems) bytes += a.size();
  }
  HiddenCounts counts;
  const double oneThreadMs = bench::medianMs(5, [&] {
    counts = HiddenCounts{};
    for (const Item& item : items) (void)hider.hideItem(item, counts);
  });
  const ItemRefs refs = refsTo(items);
  const double hideMs = bench::medianMs(5, [&] { (void)hider.hideItems(refs); });
  std::printf(
      "hiding alone, 10000 items (%.1f MB, %zu details): %.0f ms on the pool, %.0f ms on one "
      "thread (%.0f MB/s)\n",
      bytes / 1e6, counts.total(), hideMs, oneThreadMs, bytes / 1e3 / oneThreadMs);

  // The two exports take turns, so that a busy machine slows both alike;
  // the processor time of all threads varies less than the clock's there.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const char* format : {"md", "docx"}) {
    request.formats = {format};
    std::vector<double> plain, hidden, plainCpu, hiddenCpu;
    const auto timed = [&](const HideChoice& hide, std::vector<double>& ms,
                           std::vector<double>& cpu) {
      const double before = bench::processCpuMs().value_or(0);
      ms.push_back(bench::medianMs(1, [&] { exportOnce(hide); }));
      cpu.push_back(bench::processCpuMs().value_or(0) - before);
    };
    for (int run = 0; run < 7; ++run) {
      timed({}, plain, plainCpu);
      timed(choice, hidden, hiddenCpu);
    }
    // The goal's ratio is of each hiding export to the plain one just
    // before it, so that both ran on a machine as busy.
    const auto pairedRatio = [&](const std::vector<double>& with,
                                 const std::vector<double>& without) {
      std::vector<double> ratios;
      for (std::size_t k = 0; k < with.size(); ++k) ratios.push_back(with[k] / without[k]);
      return median(ratios);
    };
    std::printf(
        "%s combined export, 10000 items: %.0f ms plain, %.0f ms hiding every kind: %.2fx "
        "(goal <= 1.10x); processor time %.0f ms plain, %.0f ms hiding: %.2fx; %zu hidden\n",
        format, median(plain), median(hidden), pairedRatio(hidden, plain), median(plainCpu),
        median(hiddenCpu), pairedRatio(hiddenCpu, plainCpu), hiddenInExport);
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_hide_details CORPUS.json\n");
    return 2;
  }
  return murmuro::run(argv[1]);
}
