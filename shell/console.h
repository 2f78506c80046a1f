// Where a command-line run's lines go. The Windows program is windowed, so it
// has no console of its own: when its output is not redirected it attaches
// to the console of the program that started it (cmd, PowerShell). Linux
// output is always standard output and standard error.
#pragma once

namespace murmuro {

// Makes standard output and standard error reach the caller: true when they
// do (redirected, or attached to the parent's console), false when there is
// nowhere to write them (then the caller writes to the log instead).
bool attachCallerConsole();

}  // namespace murmuro
