/*
 * Drops the callback without ever calling it, and starts no thread.
 */
#include "shell/stop_signals.h"

namespace murmuro {

void onStopSignal(std::function<void()>) {}

}  // namespace murmuro
