// Signals that would end the process where an error value belongs.
#pragma once

namespace murmuro {

// A closed standard output or log pipe (SIGPIPE) and a write past the
// file-size limit (SIGXFSZ) then fail that write with an error (EPIPE,
// EFBIG), which takes the normal path, instead of ending the program.
// Nothing to do on Windows, which has no such signals.
void ignoreWriteSignals();

}  // namespace murmuro
