/*
 * Reports both streams as reachable without checking them or changing anything.
 */
#include "shell/console.h"

namespace murmuro {

bool attachCallerConsole() { return true; }

}  // namespace murmuro
