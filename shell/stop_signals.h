// Requests from outside to end the program, which then ends as by the quit
// call: the helpers it started are stopped on the way out.
#pragma once

#include <functional>

namespace murmuro {

// Calls `stop` (once per request, on a thread of its own) when the program
// is asked to end from outside: POSIX SIGTERM, SIGINT (Ctrl+C) and SIGHUP.
// Call it before any other thread starts, so that every thread leaves
// those signals to it. Windows: nothing to watch, since the job objects end
// the helpers however the program ends.
void onStopSignal(std::function<void()> stop);

}  // namespace murmuro
