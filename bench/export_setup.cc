/*
 * Holds an application with a corpus already stored and calls its export handler directly with a
 * JSON request. The constructor stores the items and keeps their keys, and exportAll names all of
 * those keys in each request. The memory readings come from Linux's /proc, and the peak covers one
 * stretch of work only if restartPeakResident was called just before it.
 */
#include "bench/export_setup.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <memory>

#include "base/free_memory.h"
#include "base/json_text.h"
#include "base/parallel.h"
#include "bench/corpus_items.h"
#include "fonts/font_source.h"
#include "shell/export_api.h"

namespace murmuro::bench {

namespace fs = std::filesystem;

namespace {

// The process id keeps benchmarks running side by side apart; a folder left under the same id is
// cleared. The folder is named here but not created.
fs::path scratchFolder() {
  fs::path folder =
      fs::temp_directory_path() / ("murmuro-bench-export-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  return folder;
}

}  // namespace

ExportSetup::ExportSetup(const fs::path& corpus, std::size_t n)
    : folder_(scratchFolder()),
      app_(std::string(48, 'a'),
           std::make_unique<SettingsStore>(folder_ / "settings.json", Settings{}), realClock()) {
  keepFreeMemoryReturnable();  // as the program does when it starts
  BackgroundWork fonts(1);
  fonts.add(prepareFonts);
  std::vector<Item> items = readCorpus(corpus, n);
  // The keys must be copied before the next line moves the items away.
  for (const Item& item : items) keys_.push_back(item.key);
  app_.storeItems(nullptr, std::make_shared<const std::vector<Item>>(std::move(items)));
}

ExportSetup::~ExportSetup() { fs::remove_all(folder_); }

std::string ExportSetup::exportAll(const std::string& format, const std::string& layout) {
  fs::remove_all(outFolder());
  ApiRequest request;
  request.body = jsonText(nlohmann::json{{"keys", keys_},
                                         {"formats", {format}},
                                         {"folder", pathToUTF8(outFolder())},
                                         {"layout", layout},
                                         {"from", "2025-01-01"},
                                         {"to", "2026-12-31"}});
  return jsonText(handleExport(app_, request)) + "\n";
}

std::optional<double> residentMiB() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return std::nullopt;
  // The file counts in pages: 25,600 resident pages of 4,096 bytes give 100 MiB.
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void restartPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::optional<double> peakResidentSinceMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The label is six characters long; stod skips the blanks after it and stops at the unit.
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;  // in kB
  }
  return std::nullopt;
}

}  // namespace murmuro::bench
