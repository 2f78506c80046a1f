// The export call end to end, as the page makes it: the items of a corpus
// written by bench/corpus.py are the application's fetched items, and one
// export request (one format, combined or separate) goes through the export
// handler into a fresh folder, the reply text included.
//
// Prints the time, the time per item, the CPU time of all threads, the
// files written and their size, the process's peak resident memory (and
// what it was before the export), and the zlib floor: one core's zlib
// deflating, at the default level, the same bytes the files hold compressed
// (the PDF streams, the Word parts). Run once per process, so that the peak
// memory belongs to this export alone. The fonts are looked up beforehand,
// as the program does while it fetches.
//
// Usage: bench_export_api CORPUS.json N FORMAT LAYOUT [KEEP]
// (KEEP: a folder to copy the files written into, for a look, another tool
// or a comparison with another build)
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/parallel.h"
#include "bench/bench_util.h"
#include "bench/corpus_items.h"
#include "bench/inflate.h"
#include "fonts/font_source.h"
#include "shell/export_api.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

std::uint16_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// What a file holds deflated: the PDF's streams, or the Word file's
// deflated parts (read through their local headers).
void compressedContent(std::string_view file, bool docx, std::vector<std::string>& out) {
  if (!docx) {
    static constexpr std::string_view kHead = "/FlateDecode >>\nstream\n";
    for (std::size_t at = file.find(kHead); at != std::string_view::npos;
         at = file.find(kHead, at + 1)) {
      out.push_back(bench::inflateAll(file.substr(at + kHead.size())));
    }
    return;
  }
  for (std::size_t at = 0; at + 30 <= file.size() && file.compare(at, 4, "PK\3\4") == 0;) {
    const std::size_t data = at + 30 + le16(file, at + 26) + le16(file, at + 28);
    const std::uint32_t packed =
        le16(file, at + 18) | static_cast<std::uint32_t>(le16(file, at + 20)) << 16;
    if (le16(file, at + 8) == 8) out.push_back(bench::inflateAll(file.substr(data), true));
    at = data + packed;
  }
}

int run(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench_export_api CORPUS.json N FORMAT LAYOUT [KEEP]\n");
    return 2;
  }
  const std::string format = argv[3], layout = argv[4];
  // As the program does while the items are fetched, before any export.
  BackgroundWork fonts(1);
  fonts.add(prepareFonts);
  std::vector<Item> items = bench::readCorpus(argv[1], std::stoul(argv[2]));
  const fs::path folder =
      fs::temp_directory_path() / ("murmuro-bench-export-" + std::to_string(::getpid()));
  fs::remove_all(folder);

  App app(std::string(48, 'a'),
          std::make_unique<SettingsStore>(folder / "settings.json", Settings{}), realClock());
  nlohmann::json keys = nlohmann::json::array();
  for (const Item& item : items) keys.push_back(item.key);
  app.storeItems(nullptr, std::make_shared<const std::vector<Item>>(std::move(items)));
  ApiRequest request;
  request.body = jsonText(nlohmann::json{{"keys", keys},
                                         {"formats", {format}},
                                         {"folder", pathToUTF8(folder / "out")},
                                         {"layout", layout},
                                         {"from", "2025-01-01"},
                                         {"to", "2026-12-31"}});

  fonts.finish();
  // The corpus and the item map alone, so that the export's own share of
  // the peak shows.
  const double before = bench::peakResidentMiB().value_or(0);
  const double cpuBefore = bench::processCpuMs().value_or(0);
  const bench::Clock::time_point start = bench::Clock::now();
  const std::string reply = jsonText(handleExport(app, request)) + "\n";
  const double ms = bench::msSince(start);
  const double cpu = bench::processCpuMs().value_or(0) - cpuBefore;
  const double peak = bench::peakResidentMiB().value_or(0);

  std::size_t files = 0, bytes = 0;
  std::vector<std::string> content;
  for (const fs::directory_entry& e : fs::directory_iterator(folder / "out")) {
    const std::string file = bench::readAll(e.path());
    if (argc == 6) {
      fs::create_directories(argv[5]);
      fs::copy_file(e.path(), fs::path(argv[5]) / e.path().filename());
    }
    ++files;
    bytes += file.size();
    if (format == "docx" || format == "pdf") compressedContent(file, format == "docx", content);
  }
  const std::size_t n = keys.size();
  std::printf(
      "%s %s, %zu items: %.1f ms (%.3f ms an item, %.0f ms CPU), %zu files, %.2f MiB, "
      "peak resident %.0f MiB (%.0f before the export)",
      format.c_str(), layout.c_str(), n, ms, ms / n, cpu, files, bytes / 1048576.0, peak, before);
  if (!content.empty()) {
    std::size_t raw = 0;
    const bench::Clock::time_point zStart = bench::Clock::now();
    for (const std::string& c : content) {
      uLongf size = compressBound(static_cast<uLong>(c.size()));
      std::string packed(size, '\0');
      compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                reinterpret_cast<const Bytef*>(c.data()), static_cast<uLong>(c.size()),
                Z_DEFAULT_COMPRESSION);
      raw += c.size();
    }
    const double zMs = bench::msSince(zStart);
    std::printf(", zlib floor %.1f ms on %.2f MiB (%.2fx)", zMs, raw / 1048576.0, ms / zMs);
  }
  std::printf("\n");
  if (reply.find("\"error\"") != std::string::npos) std::printf("export failed: %s", reply.c_str());
  fs::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) { return murmuro::run(argc, argv); }
