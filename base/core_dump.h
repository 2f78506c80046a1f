// Keeps the process's memory, where keys are held in clear, out of crash
// dumps. Call once, first thing at start-up.
#pragma once

namespace murmuro {

// POSIX: no core file (RLIMIT_CORE 0, soft and hard) and not dumpable, which
// also keeps other processes of the same user from attaching to it; a
// program it starts is dumpable again. Windows: nothing to do, since no
// dump is written unless an administrator turns local dumps on.
void disableCoreDumps();

}  // namespace murmuro
