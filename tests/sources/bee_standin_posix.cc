/*
 * Reports the process id and starts another copy of the program by fork and exec.
 */
#include <unistd.h>

#include "tests/sources/bee_standin_process.h"

long standinProcessId() { return static_cast<long>(getpid()); }

void startLingeringChild(const char* self) {
  if (fork() == 0) {
    execl(self, self, kLingerWord, static_cast<char*>(nullptr));
    _exit(127);
  }
}
