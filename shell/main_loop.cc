#include "shell/main_loop.h"

#include "base/log.h"

namespace murmuro {
namespace {

// Whether a fetch is under way. Requires app.mu.
bool jobRunning(App& app) { return app.job != nullptr; }

}  // namespace

LoopEnd runMainLoop(App& app, bool noWindow, Clock::Duration tick) {
  // Ticks fall at fixed times from the start, however long a pass takes.
  Clock::TimePoint next = app.clock.now() + tick;
  for (;;) {
    if (app.clock.sleep(app.quit, next - app.clock.now())) return LoopEnd::kQuit;
    next += tick;
    if (noWindow) continue;
    Clock::Duration idle;
    bool running;
    {
      std::lock_guard<std::mutex> lock(app.mu);
      idle = app.clock.now() - app.lastPing;
      running = jobRunning(app);
    }
    if (idle > kIdleLimit && !running) {
      logLine("window closed, exiting");
      return LoopEnd::kIdle;
    }
  }
}

}  // namespace murmuro
