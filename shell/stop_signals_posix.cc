#include <pthread.h>
#include <signal.h>

#include <thread>

#include "shell/stop_signals.h"

namespace murmuro {

void onStopSignal(std::function<void()> stop) {
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  // Blocked here and in every thread started later, so that sigwait below
  // takes them; child processes start with no signal blocked.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, stop = std::move(stop)] {
    for (;;) {
      int which = 0;
      if (sigwait(&signals, &which) == 0) stop();
    }
  }).detach();
}

}  // namespace murmuro
