#include "shell/main_loop.h"

#include "base/log.h"

namespace murmuro {

LoopEnd runMainLoop(App& app, bool noWindow, Clock::Duration tick) {
  // Ticks fall at fixed times from the start, however long a pass takes.
  Clock::TimePoint next = app.clock.now() + tick;
  for (;;) {
    if (app.clock.sleep(app.quit, next - app.clock.now())) return LoopEnd::kQuit;
    next += tick;
    if (noWindow) continue;
    if (app.idleLongerThan(kIdleLimit)) {
      logLine("window closed, exiting");
      return LoopEnd::kIdle;
    }
  }
}

}  // namespace murmuro
