#include "settings/settings.h"

#include <optional>

#include "base/files.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "desktop/desktop.h"
#include "settings/secret.h"
#include "settings/services.h"
#include "settings/settings_json.h"

namespace murmuro {
namespace {

// Far above any settings file this program writes (a few hundred bytes, and
// update() never saves more); a
// bigger file is not one of ours and is disregarded like any other invalid
// file, rather than read whole into memory.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

// `folder` and `name` joined with the platform's separator, as UTF-8 text:
// the record holds folders as text, so no path conversion is involved.
std::string joinFolder(std::string folder, std::string_view name) {
  constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (!folder.empty() && folder.back() != '/' && folder.back() != kSeparator) folder += kSeparator;
  folder += name;
  return folder;
}

std::string defaultOutputFolder() { return joinFolder(documentsFolder(), "Murmuro Exports"); }

// The whole file, or std::nullopt when it is missing, not a regular file,
// unreadable or too big.
std::optional<std::string> readSettingsFile(const std::filesystem::path& path) {
  Result<std::string> text = readFile(path, kMaxFileSize);
  if (!text.ok()) return std::nullopt;
  return std::move(*text);
}

}  // namespace

Settings defaultSettings() {
  Settings s;
  s.outputFolder = defaultOutputFolder();
  return s;
}

void repairSettings(Settings& s, SettingsRepair repair) {
  const bool loaded = repair == SettingsRepair::kLoaded;
  if (s.beeMode != "token") s.beeMode = "helper";
  // The page's address field may hold only blanks. The file holds what an
  // update repaired, so loading repairs only a missing or emptied address
  // and keeps a hand-written one as it is.
  if (loaded ? s.beeHelperURL.empty() : trimSpace(s.beeHelperURL).empty())
    s.beeHelperURL = kDefaultBeeHelperURL;
  if (loaded) {
    // The page and the export call may store no format and no folder; that
    // choice lasts for the run, and the next start gives the defaults back.
    if (s.formats.empty()) s.formats = {"docx"};
    if (s.outputFolder.empty()) s.outputFolder = defaultOutputFolder();
  } else {
    // The page offers three layouts; loading takes the file's as read.
    if (s.layout != "separate" && s.layout != "daily") s.layout = "combined";
  }
}

std::unique_ptr<SettingsStore> loadSettings(const std::filesystem::path& path) {
  removeLeftoverTemporaries(path);
  Settings s = defaultSettings();
  if (std::optional<std::string> text = readSettingsFile(path)) {
    // Read into a copy, so that a member of the wrong type halfway through
    // leaves nothing of the file behind.
    // Bytes that are not UTF-8 (a file touched by an editor in another
    // encoding) become U+FFFD rather than make the whole file unreadable.
    Settings read = s;
    if (readFields(parseOrderedJSON(validUTF8(*text)), settingsFields(read))) s = std::move(read);
  }

  for (const ServiceSettings& service : kServices)
    s.*service.secret = unprotectString(s.*service.protectedSecret);

  repairSettings(s, SettingsRepair::kLoaded);
  return std::make_unique<SettingsStore>(path, std::move(s));
}

Error SettingsStore::update(const std::function<void(Settings&)>& change) {
  assert(changing_ != std::this_thread::get_id());  // called from another update's `change`
  MutexLock lock(mu_);
  Settings changed = s_;
  changing_ = std::this_thread::get_id();
  change(changed);
  changing_ = std::thread::id();
  Result<std::string> bytes = fileText(changed);
  if (bytes.ok() && bytes->size() > kMaxFileSize) {
    // The next start would disregard such a file and lose every setting.
    return Error::other("the settings are too large to save");
  }
  s_ = std::move(changed);
  if (!bytes.ok()) return bytes.error();
  if (Error err = makeFolders(path_.parent_path()); !err.ok()) return err;
  return replaceFile(path_, *bytes);
}

Result<std::string> SettingsStore::fileText(Settings copy) {
  for (const ServiceSettings& service : kServices) {
    Result<std::string> stored = protectString(copy.*service.secret);
    if (!stored.ok()) return stored.error();  // before the file is touched
    copy.*service.protectedSecret = std::move(*stored);
  }
  return jsonText(settingsToJSON(std::move(copy)), 2);
}

}  // namespace murmuro
