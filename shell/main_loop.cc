#include "shell/main_loop.h"

#include "base/log.h"
#include "shell/fetch_job.h"

namespace murmuro {
namespace {

// Whether a fetch is under way: the "running" of the job's snapshot, read
// without building the snapshot's item list. Requires app.mu.
bool jobRunning(App& app) { return app.job != nullptr && app.job->running(); }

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
