// Finding Bee's helper on Linux: a plain executable on the search path.
#include "base/process.h"
#include "sources/bee_helper.h"

namespace murmuro {

Result<std::string> beeExe() {
  std::string path = findExecutable("bee");
  if (path.empty()) {
    return Error::friendly(
        "Bee's helper isn't installed on this PC yet. Open Settings and follow the Bee steps.");
  }
  return path;
}

std::string commandInterpreter() { return std::string(); }

}  // namespace murmuro
