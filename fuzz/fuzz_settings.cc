// Fuzzes the settings file's load-save-load on an arbitrary settings file.
// Whatever the file holds, the loaded settings must be usable (a mode the
// page knows, at least one format, an output folder and a helper address);
// a file that is no record must be kept aside byte for byte, never lost;
// and what a save writes must load back as the same record, with nothing
// repaired or set aside. Each input runs in a folder of its own, removed
// afterwards, so that no file is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/json_text.h"
#include "base/random.h"
#include "settings/settings.h"
#include "settings/settings_json.h"

using namespace murmuro;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Every member, the clear keys included, as one comparable text. The
// protected forms are left out: a save makes them again from the clear
// keys, and one that could not be unprotected is a key never saved.
std::string describe(Settings s) {
  s.fieldyKeyEnc.clear();
  s.pocketKeyEnc.clear();
  s.beeTokenEnc.clear();
  return jsonText(settingsToJSON(s)) + "\n" + s.fieldyKey + "\n" + s.pocketKey + "\n" + s.beeToken;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder of this process's own under the temporary folder, made once.
const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d =
        std::filesystem::temp_directory_path() / ("murmuro-fuzz-settings-" + randomHex(8).value());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path folder = scratch() / "run";
  const std::filesystem::path file = folder / "settings.json";
  std::filesystem::create_directories(folder);
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << input;
  }

  std::unique_ptr<SettingsStore> store = loadSettings(file);
  const Settings loaded = store->get();
  check(loaded.beeMode == "helper" || loaded.beeMode == "token");
  check(!loaded.formats.empty() && !loaded.outputFolder.empty() && !loaded.beeHelperURL.empty());
  const SettingsFileState& state = store->fileState();
  if (state.setAside) {
    // Kept as it was, under the side name, before anything could replace it.
    check(!state.problem.empty() && !std::filesystem::exists(file));
    check(fileBytes(folder / "settings unreadable.json") == input);
  }

  // Saved, then loaded again: the same record, read cleanly.
  check(store->update([](Settings&) {}).ok());
  std::unique_ptr<SettingsStore> again = loadSettings(file);
  check(again->fileState().problem.empty() && again->fileState().repaired.empty());
  check(describe(again->get()) == describe(loaded));

  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The folder goes when the fuzzer ends, however many inputs it ran.
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(scratch(), ec);
  });
  return 0;
}
