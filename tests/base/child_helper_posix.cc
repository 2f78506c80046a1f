/*
 * Gives the helper its POSIX entry point and environment lookup, where unset reads as empty.
 */
#include <cstdlib>

#include "tests/base/child_helper.h"

std::string helperEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v != nullptr ? v : "";
}

int main(int argc, char** argv) {
  return helperMain(argv[0], std::vector<std::string>(argv + 1, argv + argc));
}
