#include <sys/prctl.h>
#include <sys/resource.h>

#include "base/core_dump.h"

namespace murmuro {

void disableCoreDumps() {
  rlimit none{0, 0};
  (void)setrlimit(RLIMIT_CORE, &none);  // lowering a limit cannot fail
  (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace murmuro
