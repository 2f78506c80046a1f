// Small helpers the benchmark programs share: a steady clock, elapsed
// milliseconds, the median time of repeated runs, and the process's peak
// resident memory and CPU time. Single-threaded use; nothing here keeps state.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

namespace murmuro::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from `start` to now.
inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs `f` `runs` times (at least once) and returns the median time in
// milliseconds.
template <class F>
double medianMs(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < std::max(runs, 1); ++i) {
    const Clock::time_point start = Clock::now();
    f();
    times.push_back(msSince(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The process's high-water resident memory in MiB, or nothing where the
// system does not report it.
inline std::optional<double> peakResidentMiB() {
#if __has_include(<sys/resource.h>)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) return usage.ru_maxrss / 1024.0;
#endif
  return std::nullopt;
}

// The CPU time all the process's threads have used so far, user and system,
// in milliseconds, or nothing where the system does not report it.
inline std::optional<double> processCpuMs() {
#if __has_include(<sys/resource.h>)
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
  }
#endif
  return std::nullopt;
}

}  // namespace murmuro::bench
