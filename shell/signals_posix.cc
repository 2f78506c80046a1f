/*
 * Sets two write-failure signals to ignored for the whole process, a setting that survives exec.
 */
#include <csignal>

#include "shell/signals.h"

namespace murmuro {

void ignoreWriteSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace murmuro
