// Folder record benchmark: a 300-item only-new export (separate Markdown
// files) into an empty folder, then into a folder whose record already
// holds 1,000,000 entries; what the large record adds in time and peak
// memory is the figure to watch (target: under 2 s and 300 MB).
//
//   ledger_scale [entries]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_writer.h"
#include "bench/bench_util.h"
#include "export/export_runner.h"
#include "export/ledger.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;
using bench::Clock;

std::vector<Item> makeItems(int count) {
  std::vector<Item> items;
  const Timestamp start = localMidnight(2026, 11, 2);
  for (int i = 0; i < count; ++i) {
    Item item;
    item.source = "Fieldy";
    item.kind = "Conversation";
    item.id = "new-" + std::to_string(i);
    item.key = "fieldy:" + item.id;
    item.title = "Weekly planning " + std::to_string(i);
    item.start = plusSeconds(start, static_cast<std::int64_t>(i) * 3600);
    item.summary = "We went through the **plan** for the week and agreed on the next steps.";
    items.push_back(std::move(item));
  }
  return items;
}

// A record of `entries` items of the form exports write, written line by
// line so that making it does not count towards the export's memory.
void writeLargeRecord(const fs::path& folder, int entries) {
  fs::create_directories(folder);
  std::ofstream f(folder / kLedgerName, std::ios::binary);
  f << "{\"version\":1,\"lastCommandLineExport\":\"2026-12-31T23:30:00+01:00\",\"items\":{";
  std::string line;
  for (int i = 0; i < entries; ++i) {
    line = i == 0 ? "\n" : ",\n";
    appendJSONString(line, "fieldy:8c2f" + std::to_string(1000000 + i) + "-b7e4-4a1c");
    char hash[32];
    std::snprintf(hash, sizeof hash, "2:%016x", i * 2654435761u);
    line += ":{\"hash\":\"";
    line += hash;
    line += "\",\"files\":[";
    appendJSONString(line,
                     "2024-05-17 0930 Fieldy - Conversation number " + std::to_string(i) + ".md");
    line += "],\"time\":\"2026-12-31T23:30:00+01:00\"}";
    f << line;
  }
  f << "\n}}\n";
}

double exportInto(const fs::path& folder, const std::vector<Item>& items) {
  ExportRequest req;
  req.formats = {"md"};
  req.folder = pathToUTF8(folder);
  req.layout = "separate";
  req.from = "2026-11-02";
  req.to = "2026-11-14";
  req.onlyNew = true;
  const Clock::time_point t = Clock::now();
  ExportResult r = exportItems(refsTo(items), req);
  const double s = bench::msSince(t) / 1000;
  if (!r.error.ok() || r.paths.size() != items.size() || !r.recordError.ok()) {
    std::printf("export failed: %s %s (%zu files)\n", r.error.text().c_str(),
                r.recordError.text().c_str(), r.paths.size());
  }
  return s;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  using namespace murmuro;
  const int entries = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  const fs::path root = fs::temp_directory_path() / "murmuro-bench-record";
  fs::remove_all(root);
  const std::vector<Item> items = makeItems(300);
  const double empty = exportInto(root / "empty", items);
  const double emptyPeak = bench::peakResidentMiB().value_or(0);
  writeLargeRecord(root / "large", entries);
  const double recordMB = static_cast<double>(fs::file_size(root / "large" / kLedgerName)) / 1e6;
  const double large = exportInto(root / "large", items);
  const double largePeak = bench::peakResidentMiB().value_or(0);
  std::printf("300 items, empty folder: %.3f s, peak memory %.1f MB\n", empty, emptyPeak);
  std::printf("300 items, record of %d (%.0f MB): %.3f s, peak memory %.1f MB\n", entries, recordMB,
              large, largePeak);
  std::printf("the large record adds %.3f s and %.1f MB (target: 2 s, 300 MB)\n", large - empty,
              largePeak - emptyPeak);
  fs::remove_all(root);
}
