/*
 * Reads per-user base folders from the environment, falling back to a folder under HOME.
 */
#include "desktop/xdg_posix.h"

#include <cstdlib>

namespace murmuro {

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

std::filesystem::path xdgBaseFolder(const char* variable, const char* homeRelative) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return value;
  std::filesystem::path home = homeFolder();
  // Joining onto an empty home would give `homeRelative` alone, a relative path.
  if (home.empty()) return {};
  return home / homeRelative;
}

}  // namespace murmuro
