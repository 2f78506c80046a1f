/*
 * Reads the steady clock and sleeps through Context::waitUntil, so an ending context wakes the
 * sleeper.
 */
#include "base/clock.h"

namespace murmuro {
namespace {

class RealClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  Error sleep(const Context& ctx, Duration d) override {
    // Even with nothing to wait for, a context that has already ended is reported.
    if (d <= Duration::zero()) return ctx.err();
    return ctx.waitUntil(now() + d);
  }
};

}  // namespace

Clock& realClock() {
  static RealClock clock;
  return clock;
}

}  // namespace murmuro
