/*
 * Implements the helper's modes behind the platform entry points: recording, when its variable is
 * set, comes before the mode argument is looked at. Exit code 100 means an unknown mode or a wrong
 * argument count, and 101 a record file that could not be opened.
 */
#include "tests/base/child_helper.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int helperMain(const std::string& program, const std::vector<std::string>& args) {
  if (std::string record = helperEnv("MU_HELPER_RECORD"); !record.empty()) {
    std::FILE* f = std::fopen(record.c_str(), "wb");
    if (f == nullptr) return 101;
    std::fprintf(f, "%s\n", program.c_str());
    for (const std::string& a : args) std::fprintf(f, "%s\n", a.c_str());
    std::fputs("END\n", f);
    std::fclose(f);
    // A copy whose path ends with MU_HELPER_FAIL_AS fails at once, as a
    // broken browser does.
    std::string failAs = helperEnv("MU_HELPER_FAIL_AS");
    // The size check comes first because the subtraction would wrap for a program path shorter
    // than the suffix.
    bool fails = !failAs.empty() && program.size() >= failAs.size() &&
                 program.compare(program.size() - failAs.size(), failAs.size(), failAs) == 0;
    return fails ? 3 : 0;
  }
  if (args.empty()) return 100;
  const std::string& mode = args[0];
  if (mode == "args") {
    for (std::size_t i = 1; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
  } else if (mode == "env" && args.size() == 2) {
    std::fputs(helperEnv(args[1]).c_str(), stdout);
  } else if (mode == "both") {
    std::fputs("out\n", stdout);
    // stdout may be buffered when it is a pipe; flushing puts "out" ahead of "err" if both streams
    // share one.
    std::fflush(stdout);
    std::fputs("err\n", stderr);
  } else if (mode == "spew" && args.size() == 2) {
    std::string chunk(4096, 'x');
    // The last chunk is cut to what remains: 5000 is written as 4096 and then 904 bytes.
    for (long left = std::stol(args[1]); left > 0; left -= chunk.size()) {
      std::fwrite(chunk.data(), 1, std::min<long>(left, chunk.size()), stdout);
    }
  } else if (mode == "exit" && args.size() == 2) {
    return std::stoi(args[1]);
  } else if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(1));
  } else {
    return 100;
  }
  return 0;
}
