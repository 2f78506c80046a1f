#include "shell/signals.h"

namespace murmuro {

void ignoreWriteSignals() {}

}  // namespace murmuro
