#include <windows.h>

#include "tests/sources/bee_standin_process.h"

long standinProcessId() { return static_cast<long>(GetCurrentProcessId()); }
