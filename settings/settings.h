// Settings: the user's choices, and SettingsStore, the one shared holder
// through which every request handler reads and changes them.
//
// Keys and tokens are held in clear only in memory; the file carries them in
// protected form (settings/secret.h). A SettingsStore is thread-safe: get()
// returns a consistent copy, update() serialises changes with their save.
#pragma once

#include <atomic>
#include <cassert>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/build_config.h"
#include "base/error.h"
#include "base/mutex.h"
#include "settings/saved_exports.h"

namespace murmuro {

struct Settings {
  bool fieldyEnabled = false;
  std::string fieldyKey;  // clear text, never written
  bool pocketEnabled = false;
  std::string pocketKey;  // clear text, never written
  bool beeEnabled = false;
  std::string beeMode = "helper";  // "helper" or "token"
  std::string beeHelperURL = kDefaultBeeHelperURL;
  std::string beeToken;  // clear text, never written
  bool beeConversations = true;
  bool beeDaily = false;
  std::string outputFolder;  // defaultSettings(): Documents/"Murmuro Exports"
  std::vector<std::string> formats{"docx"};
  std::string layout = "combined";
  int rangeDays = 7;
  bool sampleData = false;
  bool frontMatter = false;  // YAML front matter in Markdown files; written only when on
  // Files shaped for a notes folder (export/path_templates.h); each written
  // only when set.
  std::string folderTemplate;
  std::string nameTemplate;
  bool notesNames = false;
  bool taskLines = false;                 // action items as Markdown task lines
  std::vector<std::string> tags;          // front matter tags; empty: the usual ones
  std::vector<SavedExport> savedExports;  // changed only by their own calls; written when any
  // Personal details hidden in exported files: the Save step's switch, the
  // kinds it leaves shown ("email", "phone", "card", "iban", "words"; none
  // by default) and the user's words and names, one a line.
  bool hideDetails = false;
  std::vector<std::string> hideShown;
  std::string hideWords;
  std::string fieldyKeyEnc;  // protected forms: carriers for the file only
  std::string pocketKeyEnc;
  std::string beeTokenEnc;
};

// A fresh record of defaults; asks documentsFolder() each time.
Settings defaultSettings();

// Which repair a record gets: just read from the file, or just replaced by
// the page's settings call.
enum class SettingsRepair { kLoaded, kUpdated };

// Restores what holds after either: BeeMode exactly "helper" or "token", and
// a BeeHelperURL (the default one when the address is empty; after an
// update also when it is only white space). A loaded record also gets a
// non-empty Formats ("docx") and OutputFolder (the default one); an updated
// record gets a Layout of exactly "separate" or "combined". Saved exports
// get repairSavedExports either way.
void repairSettings(Settings& s, SettingsRepair repair);

// "Murmuro" inside the user's per-user configuration folder (APPDATA on
// Windows, $XDG_CONFIG_HOME or ~/.config on Linux); the bare "Murmuro" when
// that folder is unknown. Creates nothing.
std::filesystem::path configDir();

// Why configDir() found no folder of the user's own, for a sentence: "HOME
// is not set, and the user database names none" (Windows: "APPDATA is not
// set").
std::string_view configDirUnknown();

// What loading found at the settings file's path.
struct SettingsFileState {
  bool missing = false;  // no file there: the defaults, as on a first start
  // Why the file could not be used, naming it, for the user: a file that is
  // not a settings record is set aside (renamed to "settings
  // unreadable.json" beside it, or with a number) before anything can
  // replace it, and the sentence says where; one that cannot be read at all
  // is left in place. Empty when the file was read.
  std::string problem;
  bool setAside = false;
  // The members of the wrong type, each given its default while the rest
  // of the file was kept.
  std::vector<std::string> repaired;
  // Why saved keys could not be read ("The saved Fieldy key couldn't be
  // read: ..."), one sentence each; such a key counts as not saved.
  std::vector<std::string> keyProblems;
};

class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path path, Settings s, SettingsFileState state = {})
      : path_(std::move(path)), state_(std::move(state)), s_(std::move(s)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // A copy of the current record.
  Settings get() const EXCLUDES(mu_) {
    assert(changing_ != std::this_thread::get_id());  // called from update's `change`
    MutexLock lock(mu_);
    return s_;
  }

  // Runs `change` on the stored record under the store's mutex, then saves
  // the file. Returns the save's error; the change stays in memory even when
  // the save fails, except when the file would be too large to load again:
  // then neither the record nor the file changes. `change` must not call
  // get() or update().
  Error update(const std::function<void(Settings&)>& change) EXCLUDES(mu_);

  const std::filesystem::path& path() const { return path_; }

  // What loading found; constant after construction.
  const SettingsFileState& fileState() const { return state_; }

 private:
  // The file's text for `copy`, with the keys in protected form.
  static Result<std::string> fileText(Settings copy);

  const std::filesystem::path path_;
  const SettingsFileState state_;
  // The thread running an update's `change`, so that a call back into the
  // store fails its assertion instead of deadlocking.
  std::atomic<std::thread::id> changing_;
  mutable Mutex mu_;
  Settings s_ GUARDED_BY(mu_);
};

// Never fails: defaults when the file is missing, unreadable or not a
// settings record (then set aside), the file's members with defaults for
// those of the wrong type; fileState() says which. Removes what an
// interrupted save left beside the file.
std::unique_ptr<SettingsStore> loadSettings(const std::filesystem::path& path);

}  // namespace murmuro
