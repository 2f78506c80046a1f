// The configuration folder on Linux: $XDG_CONFIG_HOME/Murmuro, else
// ~/.config/Murmuro, else "Murmuro" in the working directory.
#include "desktop/xdg_posix.h"
#include "settings/settings.h"

namespace murmuro {

std::filesystem::path configDir() {
  std::filesystem::path base = xdgBaseFolder("XDG_CONFIG_HOME", ".config");
  if (base.empty()) return "Murmuro";
  return base / "Murmuro";
}

std::string_view configDirUnknown() { return "HOME is not set, and the user database names none"; }

}  // namespace murmuro
