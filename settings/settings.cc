#include "settings/settings.h"

#include <optional>
#include <string>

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

std::string shown(const std::filesystem::path& path) { return "\"" + pathToUTF8(path) + "\""; }

// Renames the file at `path` to the first free "NAME unreadable" name
// beside it ("settings unreadable.json", "settings unreadable 2.json").
Result<std::filesystem::path> setAside(const std::filesystem::path& path) {
  const std::string stem = pathToUTF8(path.stem()), extension = pathToUTF8(path.extension());
  for (int n = 1; n <= 100; ++n) {
    const std::string number = n > 1 ? " " + std::to_string(n) : "";
    std::filesystem::path aside =
        path.parent_path() / pathFromUTF8(stem + " unreadable" + number + extension);
    Result<FileStatus> status = fileStatus(aside);
    if (!status.ok()) return status.error();
    if (status->type != FileType::kMissing) continue;
    if (Error err = renameFile(path, aside)) return err;
    return aside;
  }
  return Error::other("every name to set it aside under is taken");
}

// The file's text into `s`, and what became of it into `state`.
void readSettingsFile(const std::filesystem::path& path, Settings& s, SettingsFileState& state) {
  Result<FileStatus> status = fileStatus(path);
  if (status.ok() && status->type == FileType::kMissing) {
    state.missing = true;
    return;
  }
  std::string why;
  if (status.ok() && status->type == FileType::kFile && status->size > kMaxFileSize) {
    why = "it is larger than any settings file";
  } else {
    Result<std::string> text = readFile(path, kMaxFileSize);
    if (!text.ok()) {
      // Left where it is: a file that may be fine once it can be read.
      state.problem =
          "The settings file " + shown(path) + " couldn't be read: " + text.error().text();
      return;
    }
    // Read into a copy, so that a file that is no record leaves nothing
    // behind. Bytes that are not UTF-8 (a file touched by an editor in
    // another encoding) become U+FFFD rather than make the file unreadable.
    Settings read = s;
    FieldsRead fields = readFields(parseOrderedJSON(validUTF8(*text)), settingsFields(read));
    if (fields.object) {
      s = std::move(read);
      state.repaired = std::move(fields.wrongType);
      return;
    }
    why = "it isn't a settings record in JSON";
  }
  state.problem = "The settings file " + shown(path) + " couldn't be read: " + why + ".";
  Result<std::filesystem::path> aside = setAside(path);
  if (!aside.ok()) {
    state.problem += " It couldn't be set aside either (" + aside.error().text() +
                     "), so nothing is saved over it.";
    return;
  }
  state.setAside = true;
  state.problem += " It was kept as " + shown(aside->filename()) +
                   " beside it, and the settings start from their defaults.";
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
  repairSavedExports(s.savedExports);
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
  SettingsFileState state;
  readSettingsFile(path, s, state);

  for (const ServiceSettings& service : kServices) {
    Error why;
    s.*service.secret = unprotectString(s.*service.protectedSecret, &why);
    if (why) {
      state.keyProblems.push_back("The saved " + std::string(service.name) +
                                  " key couldn't be read: " + why.text());
    }
  }

  repairSettings(s, SettingsRepair::kLoaded);
  return std::make_unique<SettingsStore>(path, std::move(s), std::move(state));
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
  // A file that could be neither read nor set aside may still hold the
  // user's keys: it is never replaced.
  if (!state_.problem.empty() && !state_.setAside) return Error::friendly(state_.problem);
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
