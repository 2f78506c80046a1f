// The export call end to end, as the page makes it: the items of a corpus
// written by bench/corpus.py are the application's fetched items, and one
// export request (one format, combined or separate) goes through the export
// handler into a fresh folder, the reply text included.
//
// Prints the time, the time per item, the CPU time of all threads, the
// files written and their size, the process's peak resident memory during
// the export (and what it was before, with the items alone), and the floors the export is measured
// against:
// - the zlib floor: one core's zlib deflating, at the default level, the
//   same bytes the files hold compressed (every compressed stream of a PDF,
//   the Word parts), as a ratio (the export's time over the floor's);
// - for separate files, the disk floor: as many new files of the same sizes
//   created, written and forced to disk as the export runner does it (on
//   the pool, then side by side, then their folder), with nothing rendered:
//   the export as a ratio to it, and the goal of 1.5 times it plus the zlib
//   floor shared by the cores (the cores the process may use), with the
//   export as a ratio to that goal.
// With BENCH_NO_FLOORS set, the floors are left out (at 50,000 items they
// would take most of bench/run's time). Run once per process, so that the
// peak memory belongs to this export alone. The fonts are looked up beforehand, as the program does
// while it fetches.
//
// Usage: bench_export_api CORPUS.json N FORMAT LAYOUT [KEEP]
// (KEEP: a folder to copy the files written into, for a look, another tool
// or a comparison with another build)
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/free_memory.h"
#include "base/parallel.h"
#include "bench/bench_util.h"
#include "bench/corpus_items.h"
#include "bench/export_setup.h"
#include "bench/inflate.h"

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
    bench::inflatePdfStreams(file, out);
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

// One core's zlib on `content`, in milliseconds.
double zlibFloorMs(const std::vector<std::string>& content) {
  const bench::Clock::time_point start = bench::Clock::now();
  for (const std::string& c : content) {
    uLongf size = compressBound(static_cast<uLong>(c.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(c.data()), static_cast<uLong>(c.size()),
              Z_DEFAULT_COMPRESSION);
  }
  return bench::msSince(start);
}

// The disk's own share of a separate-files export: new files of `sizes`
// in `folder`, created and written on the pool, then forced to disk 32 at
// a time side by side and the folder once, as the export runner makes its
// files durable; in milliseconds.
double diskFloorMs(const fs::path& folder, const std::vector<std::size_t>& sizes) {
  fs::create_directories(folder);
  std::mt19937 random(1);
  std::string bytes(*std::max_element(sizes.begin(), sizes.end()), '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    paths.push_back(folder / ("File written as an export would write it " + std::to_string(i)));
  }
  const bench::Clock::time_point start = bench::Clock::now();
  parallelFor(sizes.size(), [&](std::size_t i) {
    (void)writePiecesToNewFile(paths[i], FilePieces{bytes.substr(0, sizes[i])});
  });
  {
    BackgroundWork syncing(32);
    for (const fs::path& path : paths) syncing.add([&path] { (void)syncFile(path); });
  }
  (void)syncFolder(folder);
  const double ms = bench::msSince(start);
  fs::remove_all(folder);
  return ms;
}

int run(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench_export_api CORPUS.json N FORMAT LAYOUT [KEEP]\n");
    return 2;
  }
  const std::string format = argv[3], layout = argv[4];
  bench::ExportSetup setup(argv[1], std::stoul(argv[2]));

  // The items alone, as a fetch leaves them, so that the export's own share
  // of the peak shows.
  releaseFreeMemory();
  bench::restartPeakResident();
  const double before = bench::residentMiB().value_or(0);
  const double cpuBefore = bench::processCpuMs().value_or(0);
  const bench::Clock::time_point start = bench::Clock::now();
  const std::string reply = setup.exportAll(format, layout);
  const double ms = bench::msSince(start);
  const double cpu = bench::processCpuMs().value_or(0) - cpuBefore;
  const double peak = bench::peakResidentSinceMiB().value_or(0);

  const bool floors = std::getenv("BENCH_NO_FLOORS") == nullptr;
  std::vector<std::size_t> sizes;
  std::vector<std::string> content;
  for (const fs::directory_entry& e : fs::directory_iterator(setup.outFolder())) {
    const std::string file = bench::readAll(e.path());
    if (argc == 6) {
      fs::create_directories(argv[5]);
      fs::copy_file(e.path(), fs::path(argv[5]) / e.path().filename());
    }
    sizes.push_back(file.size());
    if (floors && (format == "docx" || format == "pdf")) {
      compressedContent(file, format == "docx", content);
    }
  }
  std::size_t bytes = 0;
  for (std::size_t size : sizes) bytes += size;
  const std::size_t n = setup.items();
  std::printf(
      "%s %s, %zu items: %.1f ms (%.3f ms an item, %.0f ms CPU), %zu files, %.2f MiB, "
      "peak resident %.0f MiB (%.0f before the export)",
      format.c_str(), layout.c_str(), n, ms, ms / n, cpu, sizes.size(), bytes / 1048576.0, peak,
      before);
  double zMs = 0;
  if (!content.empty()) {
    std::size_t raw = 0;
    for (const std::string& c : content) raw += c.size();
    zMs = zlibFloorMs(content);
    std::printf(", zlib floor %.1f ms on %.2f MiB (%.2fx)", zMs, raw / 1048576.0, ms / zMs);
  }
  if (floors && layout == "separate" && !sizes.empty()) {
    const double diskMs = diskFloorMs(setup.outFolder().parent_path() / "floor", sizes);
    const double cores = static_cast<double>(workerCount());
    const double goal = 1.5 * diskMs + zMs / cores;
    std::printf(
        ", disk floor %.1f ms (%.2fx; goal 1.5x it + one core of zlib / %.0f cores = %.1f ms, "
        "%.2fx the goal)",
        diskMs, ms / diskMs, cores, goal, ms / goal);
  }
  std::printf("\n");
  if (reply.find("\"error\"") != std::string::npos) std::printf("export failed: %s", reply.c_str());
  return 0;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) { return murmuro::run(argc, argv); }
