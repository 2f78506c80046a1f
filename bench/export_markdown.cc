// Export benchmark: 1,000 sample-like items with 150 to 400-word Markdown
// summaries, exported to Markdown combined and one file per item, and the
// Markdown reader's speed on ordinary summaries and on one 5 MB line.
//
//   export_markdown [combined|separate|parse]
//
// With no argument every phase runs in one process. Peak memory is the
// process's high-water mark, so run one phase alone to see its own peak.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/timestamp.h"
#include "bench/bench_util.h"
#include "export/export_runner.h"
#include "document/markdown.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;
using bench::Clock;

const char* const kWords[] = {"budget",  "the",     "review", "team", "release", "builder",
                              "kitchen", "and",     "moves",  "to",   "Friday",  "with",
                              "a",       "café",    "follow", "up",   "on",      "design",
                              "studio",  "project", "plan"};

// Marks depend only on the position, so the mix is the same for each call of a given length. With
// n = 40, words 3, 20 and 37 are bold and 5 and 28 italic; with n = 3 none is marked, which keeps
// headings and titles plain. The two rules first meet at position 258, beyond the lengths used
// here.
std::string words(std::mt19937& rng, int n) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    std::string w = kWords[pick(rng)];
    if (i % 17 == 3) w = "**" + w + "**";
    if (i % 23 == 5) w = "*" + w + "*";
    out += w;
  }
  return out;
}

// A summary of headings, paragraphs, bullets and numbered lines.
std::string summary(std::mt19937& rng) {
  int target = std::uniform_int_distribution<int>(150, 400)(rng);
  std::string out;
  int n = 0;
  // The target is a floor checked between whole sections, so a summary overshoots it: a target of
  // 150 stops after two passes at 214 words, and one of 400 after four at 428.
  while (n < target) {
    out += "## " + words(rng, 3) + "\n\n" + words(rng, 40) + ".\n\n";
    for (int i = 0; i < 4; ++i) out += "- " + words(rng, 10) + "\n";
    out += "\n1. " + words(rng, 12) + "\n2. " + words(rng, 12) + "\n\n";
    // Words added by one pass: heading 3, paragraph 40, four bullets of 10 and two numbered lines
    // of 12, 107 together. Keep this in step with the text built above, or the lengths drift.
    n += 3 + 40 + 40 + 24;
  }
  return out;
}

std::vector<Item> makeItems(int count) {
  // The fixed seed gives the same items on each run of one build, so timings can be compared. All
  // text draws from this one generator in order; adding or moving a call to words changes
  // everything after it.
  std::mt19937 rng(7);
  const char* sources[] = {"Bee", "Fieldy", "Pocket"};
  std::vector<Item> items;
  Timestamp start = localMidnight(2025, 3, 4);
  for (int i = 0; i < count; ++i) {
    Item item;
    item.source = sources[i % 3];
    item.kind = i % 3 == 2 ? "Recording" : "Conversation";
    item.id = std::to_string(i);
    item.key = "sample:" + item.id;
    item.title = "Meeting " + std::to_string(i) + " about " + words(rng, 3);
    // One item an hour: item 999 starts 41 days and 15 hours after the first, on 14 April, which
    // is why exportPhase asks for 4 March to 14 April. A larger count needs a later end date
    // there.
    item.start = plusSeconds(start, static_cast<std::int64_t>(i) * 3600);
    item.end = plusSeconds(item.start, 1800);
    item.shortSummary = words(rng, 12);
    item.summary = summary(rng);
    item.actionItems = {words(rng, 6), words(rng, 8)};
    items.push_back(std::move(item));
  }
  return items;
}

double seconds(Clock::time_point since) { return bench::msSince(since) / 1000; }

void printPeak() {
  if (std::optional<double> mib = bench::peakResidentMiB())
    std::printf("  peak memory so far: %.1f MB\n", *mib);
}

void exportPhase(const std::vector<Item>& items, const std::string& layout) {
  fs::path dir = fs::temp_directory_path() / ("murmuro-bench-" + layout);
  fs::remove_all(dir);
  ExportRequest req;
  req.formats = {"md"};
  req.folder = pathToUTF8(dir);
  req.layout = layout;
  req.from = "2025-03-04";
  req.to = "2025-04-14";
  Clock::time_point t = Clock::now();
  ExportResult r = exportItems(refsTo(items), req);
  // The clock stops here, before the file sizes are read, so only the export is timed.
  double s = seconds(t);
  std::uintmax_t bytes = 0;
  for (const fs::path& p : r.paths) bytes += fs::file_size(p);
  std::printf("export %s: %zu files, %.1f MB in %.3f s%s%s\n", layout.c_str(), r.paths.size(),
              static_cast<double>(bytes) / 1e6, s,
              r.error.ok() ? "" : ", error: ", r.error.text().c_str());
  printPeak();
  // Must come after the sizes are summed, since file_size throws for a file that is gone.
  fs::remove_all(dir);
}

void parsePhase(const std::vector<Item>& items) {
  std::size_t bytes = 0, blocks = 0;
  Clock::time_point t = Clock::now();
  // Five rounds lengthen the timed stretch; bytes and blocks both add up over all of them, so the
  // printed block count is five times that of one pass.
  for (int round = 0; round < 5; ++round) {
    for (const Item& item : items) {
      blocks += parseMarkdown(item.summary, 1).size();
      bytes += item.summary.size();
    }
  }
  double s = seconds(t);
  std::printf("parse summaries: %.1f MB in %.3f s = %.1f MB/s (%zu blocks)\n",
              static_cast<double>(bytes) / 1e6, s, static_cast<double>(bytes) / 1e6 / s, blocks);

  // The 26-byte piece opens links, emphasis and code but has no line break or closing parenthesis.
  // 192,308 copies make 5,000,008 bytes, where a reader that searched to the end for each open
  // mark would take quadratic time.
  std::string line;
  while (line.size() < 5'000'000) line += "[a](x![b](y[[*a _b `c **d ";
  t = Clock::now();
  std::vector<Block> one = parseMarkdown(line, 1);
  s = seconds(t);
  std::printf("parse one 5 MB line of open marks: %.3f s = %.1f MB/s (%zu runs)\n", s,
              static_cast<double>(line.size()) / 1e6 / s, one.empty() ? 0 : one[0].runs.size());
  printPeak();
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  using namespace murmuro;
  // A word that names no phase still builds the items and prints their size, then exits with 0.
  const std::string phase = argc > 1 ? argv[1] : "";
  std::vector<Item> items = makeItems(1000);
  std::size_t summaryBytes = 0;
  for (const Item& item : items) summaryBytes += item.summary.size();
  std::printf("1000 items, %.1f MB of summaries\n", static_cast<double>(summaryBytes) / 1e6);
  if (phase.empty() || phase == "combined") exportPhase(items, "combined");
  if (phase.empty() || phase == "separate") exportPhase(items, "separate");
  if (phase.empty() || phase == "parse") parsePhase(items);
  return 0;
}
