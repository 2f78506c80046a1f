// Clock: the time source for rules that wait (request pacing, back-off, the
// idle exit), so that tests can run minutes of waiting in microseconds.
//
// realClock() is thread-safe. Implementations must be safe to call from
// several threads.
#pragma once

#include <chrono>

#include "base/context.h"
#include "base/error.h"

namespace murmuro {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Waits for `d`, or until `ctx` ends; returns ctx.err() if it ended first
  // and ok when the time ran out. A zero or negative `d` returns at once.
  virtual Error sleep(const Context& ctx, Duration d) = 0;
};

// The steady clock of the machine; sleep wakes at once when ctx ends.
Clock& realClock();

}  // namespace murmuro
