// FakeClock: a Clock whose time moves only when someone sleeps on it, so
// that tests of pacing and back-off run minutes of waiting at once and can
// read back every pause that was asked for.
//
// Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "base/clock.h"

namespace murmuro::test {

class FakeClock : public Clock {
 public:
  TimePoint now() override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }

  // Records `d` and, unless ctx has already ended, moves the time on by it;
  // returns ctx's error if the context has ended (also when onSleep ended it).
  Error sleep(const Context& ctx, Duration d) override {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mu_);
      pauses_.push_back(d);
      if (d > Duration::zero() && !ctx.done()) now_ += d;
      hook = onSleep_;
    }
    if (hook) hook();
    return ctx.err();
  }

  std::vector<Duration> pauses() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pauses_;
  }

  // Called after each recorded pause, outside the lock.
  void setOnSleep(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mu_);
    onSleep_ = std::move(fn);
  }

 private:
  // State below is guarded by mu_.
  mutable std::mutex mu_;
  TimePoint now_{std::chrono::hours(1000)};
  std::vector<Duration> pauses_;
  std::function<void()> onSleep_;
};

}  // namespace murmuro::test
