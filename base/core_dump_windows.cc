#include "base/core_dump.h"

namespace murmuro {

void disableCoreDumps() {}

}  // namespace murmuro
