// The application as the export benchmarks drive it: the items of a corpus
// from bench/corpus.py stored as a fetch would have stored them, the fonts
// looked up as the program does while it fetches, and the export call made
// as the page makes it, into a scratch folder that goes when the setup does.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace murmuro::bench {

class ExportSetup {
 public:
  // The first `n` items of the corpus at `corpus`.
  ExportSetup(const std::filesystem::path& corpus, std::size_t n);
  ~ExportSetup();
  ExportSetup(const ExportSetup&) = delete;
  ExportSetup& operator=(const ExportSetup&) = delete;

  // The export call for every item in one format and layout, into
  // outFolder() emptied first; returns the reply's text.
  std::string exportAll(const std::string& format, const std::string& layout);

  std::filesystem::path outFolder() const { return folder_ / "out"; }
  std::size_t items() const { return keys_.size(); }

 private:
  std::filesystem::path folder_;
  App app_;
  std::vector<std::string> keys_;
};

// The process's resident memory now in MiB, or nothing where the system
// does not report it.
std::optional<double> residentMiB();

// Starts the process's high-water resident memory again from what is
// resident now (reading the corpus peaks far above what an export of its
// items needs), and reads it, in MiB; nothing where the system does not
// report it.
void restartPeakResident();
std::optional<double> peakResidentSinceMiB();

}  // namespace murmuro::bench
