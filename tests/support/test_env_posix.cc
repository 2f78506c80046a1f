/*
 * Reads, sets and removes variables of the process environment through the POSIX calls, keeping a
 * variable set to an empty string distinct from an unset one.
 */
#include <cstdlib>

#include "tests/support/test_env.h"

namespace murmuro::test {

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace murmuro::test
