// The configuration folder on Windows: "Murmuro" in the roaming application
// data folder that APPDATA names, else "Murmuro" in the working directory.
// The variable is read as UTF-16 so that profile folders with letters
// outside the ANSI code page keep them.
#include <cstdlib>

#include "settings/settings.h"

namespace murmuro {

std::filesystem::path configDir() {
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (appData == nullptr || appData[0] == L'\0') return L"Murmuro";
  return std::filesystem::path(appData) / L"Murmuro";
}

std::string_view configDirUnknown() { return "APPDATA is not set"; }

}  // namespace murmuro
