#include "export/ledger.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "base/files.h"
#include "base/json_text.h"
#include "export/file_names.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

constexpr char kLockName[] = ".murmuro-ledger.lock";
// A lock file older than this was left by a process that died mid-write.
constexpr auto kStaleLock = std::chrono::seconds(30);
constexpr auto kLockWait = std::chrono::seconds(20);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

enum class Contents { kMissing, kUnreadable, kRead };

Contents parseLedger(const fs::path& path, Ledger& out) {
  Result<FileStatus> status = fileStatus(path);
  if (status.ok() && status->type == FileType::kMissing) return Contents::kMissing;
  Result<std::string> text = readFile(path);
  if (!text.ok()) return Contents::kUnreadable;
  const nlohmann::json doc = parseJSON(*text);
  if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_object())
    return Contents::kUnreadable;
  if (auto t = doc.find("lastCommandLineExport"); t != doc.end() && t->is_string()) {
    out.lastCommandLineExport = t->get<std::string>();
  }
  for (const auto& [key, value] : doc["items"].items()) {
    if (!value.is_object()) continue;
    LedgerEntry e;
    if (auto h = value.find("hash"); h != value.end() && h->is_string())
      e.hash = h->get<std::string>();
    if (auto t = value.find("time"); t != value.end() && t->is_string())
      e.time = t->get<std::string>();
    if (auto f = value.find("files"); f != value.end() && f->is_array()) {
      for (const nlohmann::json& name : *f) {
        if (name.is_string()) e.files.push_back(name.get<std::string>());
      }
    }
    out.entries[key] = std::move(e);
  }
  return Contents::kRead;
}

std::string ledgerText(const Ledger& ledger) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["version"] = 1;
  doc["lastCommandLineExport"] = ledger.lastCommandLineExport;
  nlohmann::ordered_json items = nlohmann::ordered_json::object();
  for (const auto& [key, e] : ledger.entries) {
    items[key] = {{"hash", e.hash}, {"files", e.files}, {"time", e.time}};
  }
  doc["items"] = std::move(items);
  return jsonText(doc, 1) + "\n";
}

// Renames an unreadable ledger to the first free "unreadable" name.
Error setAside(const fs::path& folder) {
  TakenSet taken;
  Result<fs::path> aside = uniquePath(folder, ".murmuro-ledger unreadable", ".json", taken);
  if (!aside.ok()) return aside.error();
  if (Error err = renameFile(folder / kLedgerName, *aside))
    return Error::other("setting the unreadable ledger aside: " + err.text());
  return Error::other("the ledger in " + pathToUTF8(folder) +
                      " couldn't be read; it was renamed to " + pathToUTF8(aside->filename()));
}

// The lock file of a folder's ledger, held for one read-merge-write.
class LedgerLock {
 public:
  explicit LedgerLock(const fs::path& folder) : path_(folder / kLockName) {
    const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
    while (!(held_ = writeNewFile(path_, "").ok()) && std::chrono::steady_clock::now() < giveUp) {
      Result<FileStatus> status = fileStatus(path_);
      if (status.ok() && status->type != FileType::kMissing &&
          std::chrono::system_clock::now() - status->modified > kStaleLock) {
        (void)removeFile(path_);  // whoever removes it first takes the lock next
      }
      std::this_thread::sleep_for(kLockRetry);
    }
  }
  ~LedgerLock() {
    if (held_) (void)removeFile(path_);  // a lock left behind goes stale
  }
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;
  bool held() const { return held_; }

 private:
  fs::path path_;
  bool held_ = false;
};

}  // namespace

std::string contentHash(const Item& item) {
  // 64-bit FNV-1a: enough to notice a change, not meant to resist forgery.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : itemJSONText(item)) h = (h ^ c) * 0x100000001b3ULL;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

Newness newness(const Ledger& ledger, const Item& item) {
  auto it = ledger.entries.find(item.key);
  if (it == ledger.entries.end()) return Newness::kNew;
  return it->second.hash == contentHash(item) ? Newness::kExported : Newness::kUpdated;
}

bool hasLedger(const fs::path& folder) {
  Result<FileStatus> status = fileStatus(folder / kLedgerName);
  return !status.ok() || status->type != FileType::kMissing;
}

LedgerRead readLedger(const fs::path& folder) {
  LedgerRead read;
  if (parseLedger(folder / kLedgerName, read.ledger) == Contents::kUnreadable) {
    read.ledger = Ledger{};
    read.problem = setAside(folder);
  }
  return read;
}

Error recordInLedger(const fs::path& folder, const std::map<std::string, LedgerEntry>& added,
                     bool commandLine, const Timestamp& now) {
  LedgerLock lock(folder);
  if (!lock.held())
    return Error::other("the ledger in " + pathToUTF8(folder) + " is locked by another export");
  LedgerRead read = readLedger(folder);
  for (const auto& [key, entry] : added) read.ledger.entries[key] = entry;
  if (commandLine) read.ledger.lastCommandLineExport = rfc3339(now);
  // A failed replace removes its own temporary file.
  if (Error err = replaceFile(folder / kLedgerName, ledgerText(read.ledger))) return err;
  return read.problem;
}

}  // namespace murmuro
