/*
 * Looks variables up with getenv, leaving the bytes unconverted; an empty HOME counts as unknown.
 */
#include <cstdlib>

#include "shell/environment.h"

namespace murmuro {

std::optional<std::string> environmentVariable(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> tildeFolder() {
  std::optional<std::string> v = environmentVariable("HOME");
  if (v && !v->empty()) return v;
  return std::nullopt;
}

}  // namespace murmuro
