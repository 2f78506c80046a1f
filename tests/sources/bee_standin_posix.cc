/*
 * Gets the process id and starts the lingering child with getpid, fork and execl.
 */
#include <unistd.h>

#include "tests/sources/bee_standin_process.h"

long standinProcessId() { return static_cast<long>(getpid()); }

long startLingeringChild(const char* self) {
  const pid_t child = fork();
  if (child == 0) {
    execl(self, self, kLingerWord, static_cast<char*>(nullptr));
    // execl returns only on failure; _exit then skips the exit handlers copied from the parent.
    _exit(127);
  }
  return child > 0 ? static_cast<long>(child) : 0;
}
