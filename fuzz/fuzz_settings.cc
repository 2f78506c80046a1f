// Fuzzes the settings loader on an arbitrary settings file. Whatever the
// file holds, the loaded settings must be usable: a mode the page knows, at
// least one format and an output folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/settings.h"

using namespace murmuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("murmuro-fuzz-settings-" + std::to_string(getpid()) + ".json");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::unique_ptr<SettingsStore> store = loadSettings(file);
  Settings s = store->get();
  if (s.beeMode != "helper" && s.beeMode != "token") abort();
  if (s.formats.empty() || s.outputFolder.empty() || s.beeHelperURL.empty()) abort();
  return 0;
}
