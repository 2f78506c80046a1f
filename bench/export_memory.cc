// Resident memory over repeated exports in one process, as the server
// makes them one after another: the fetched items stored, then the same
// combined export of all of them REPEATS times (Word unless told), then one
// combined PDF. Prints the resident memory with the items alone and after
// each export, the growth from the first export to the last, the memory
// after them as a ratio to the items alone, and at the reply of the PDF
// (which loads the fonts; what it leaves is given back beside the reply)
// and a second later, the program idle, with how much of it is
// the program's own (anonymous) and how much pages of files (the program,
// its libraries, font files); then the time of that PDF export and of a
// second one, which finds what the first gave back gone.
//
// Usage: bench_export_memory CORPUS.json N [REPEATS [FORMAT]]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "base/free_memory.h"
#include "bench/export_setup.h"

namespace murmuro {
namespace {

// The resident kB under `label` in /proc/self/status ("RssAnon:"), in MiB.
double statusMiB(const std::string& label) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(label)) return std::stod(line.substr(label.size())) / 1024.0;
  }
  return 0;
}

// A combined PDF of every item, and its time in ms.
double timedPdf(bench::ExportSetup& setup) {
  const auto start = std::chrono::steady_clock::now();
  const std::string reply = setup.exportAll("pdf", "combined");
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (reply.find("\"error\"") != std::string::npos)
    std::printf(" export failed: %s", reply.c_str());
  return took.count();
}

int run(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: bench_export_memory CORPUS.json N [REPEATS [FORMAT]]\n");
    return 2;
  }
  const int repeats = argc > 3 ? std::stoi(argv[3]) : 6;
  const std::string format = argc > 4 ? argv[4] : "docx";
  bench::ExportSetup setup(argv[1], std::stoul(argv[2]));
  // What reading the corpus freed stands for the fetch's replies, which the
  // program gives back before its first export.
  releaseFreeMemory();
  const double items = bench::residentMiB().value_or(0);
  std::printf(
      "%s combined x%d, then pdf combined, %zu items: resident %.0f MiB with the items alone;",
      format.c_str(), repeats, setup.items(), items);
  double first = 0, last = 0;
  for (int i = 0; i < repeats; ++i) {
    const std::string reply = setup.exportAll(format, "combined");
    if (reply.find("\"error\"") != std::string::npos)
      std::printf(" export failed: %s", reply.c_str());
    last = bench::residentMiB().value_or(0);
    if (i == 0) first = last;
    std::printf(" %.0f", last);
  }
  const double firstPdf = timedPdf(setup);
  const double afterPdf = bench::residentMiB().value_or(0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double idle = bench::residentMiB().value_or(0);
  const double anonymous = statusMiB("RssAnon:"), files = statusMiB("RssFile:");
  const double secondPdf = timedPdf(setup);
  std::printf(
      "; growth from the first %s export to the last %+.0f MiB (goal: within 24), after them "
      "%.2fx the items alone (goal <= 1.5x); at the pdf's reply %.0f MiB, idle a second later %.0f MiB "
      "(%.2fx, goal <= 1.5x; anonymous %.0f, files %.0f); the pdf export %.0f ms, a second one "
      "%.0f ms\n",
      format.c_str(), last - first, last / items, afterPdf, idle, idle / items, anonymous, files,
      firstPdf, secondPdf);
  return 0;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) { return murmuro::run(argc, argv); }
