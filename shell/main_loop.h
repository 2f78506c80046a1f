// The main loop: after start-up the main thread only waits for the end of
// the run. A ticker fires every `tick`; the loop ends when app.quit is
// raised, or, unless the program runs without a window, at the first tick at
// which the page has been silent for more than kIdleLimit and no fetch is
// running.
//
// Runs on the main thread; asks app for its shared state.
#pragma once

#include <chrono>

#include "shell/app.h"

namespace murmuro {

inline constexpr std::chrono::seconds kTick{15};
inline constexpr std::chrono::seconds kIdleLimit{240};

enum class LoopEnd { kQuit, kIdle };

// Waits on app.clock. Logs "window closed, exiting" when it ends for idleness.
LoopEnd runMainLoop(App& app, bool noWindow, Clock::Duration tick = kTick);

}  // namespace murmuro
