#include "export/ledger.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "base/files.h"
#include "base/json_text.h"
#include "base/json_writer.h"
#include "export/file_names.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

constexpr auto kLockRetry = std::chrono::milliseconds(20);

// 64-bit FNV-1a: enough to notice a change, not meant to resist forgery.
class Fnv1a {
 public:
  void add(std::string_view bytes) {
    for (unsigned char c : bytes) h_ = (h_ ^ c) * 0x100000001b3ULL;
  }
  std::string hex() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h_));
    return buf;
  }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// The second form: each field as its name, its length in bytes and its
// bytes, in a fixed order; times as UTC instants, so that neither the zone
// they were read in nor the program's item JSON counts. A field added to
// items changes this form only as a new version.
constexpr std::string_view kFormTag = "2:";

std::string instantText(const Timestamp& t) {
  if (t.isZero()) return "";
  return std::to_string(t.unixSeconds) + "." + std::to_string(t.nanos);
}

std::string canonicalForm(const Item& item) {
  std::string form;
  auto field = [&](std::string_view name, std::string_view value) {
    form += name;
    form += ' ';
    form += std::to_string(value.size());
    form += ' ';
    form += value;
    form += '\n';
  };
  field("key", item.key);
  field("source", item.source);
  field("kind", item.kind);
  field("id", item.id);
  field("title", item.title);
  field("start", instantText(item.start));
  field("end", item.end ? instantText(*item.end) : "");
  field("shortSummary", item.shortSummary);
  field("summary", item.summary);
  for (const std::string& action : item.actionItems) field("action", action);
  field("note", item.note);
  return form;
}

// The first form's digest, of the item's JSON as this version writes it:
// what records made before the second form hold.
std::string firstFormHash(const Item& item) {
  Fnv1a h;
  h.add(itemJSONText(item));
  return h.hex();
}

// Reads a record as its parser hands over its parts, keeping only the
// members it knows, so that a large record is never held as a JSON tree.
class LedgerReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit LedgerReader(Ledger& out) : out_(out) {}
  bool complete() const { return sawItems_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && member_ == "lastCommandLineExport") out_.lastCommandLineExport = s;
    if (inEntry() && depth_ == 3 && field_ == "hash") entry_.hash = s;
    if (inEntry() && depth_ == 3 && field_ == "time") entry_.time = s;
    if (inFiles_ && depth_ == 4) entry_.files.push_back(s);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) topIsObject_ = true;
    if (depth_ == 1 && member_ == "items") inItems_ = sawItems_ = true;
    if (inItems_ && depth_ == 2) entry_ = LedgerEntry{};
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    if (inItems_ && depth_ == 2) out_.entries.insert_or_assign(key_, std::move(entry_));
    if (depth_ == 1) inItems_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // a record is an object
    if (inEntry() && depth_ == 3 && field_ == "files") inFiles_ = true;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 3) inFiles_ = false;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) member_ = name;
    if (inItems_ && depth_ == 2) key_ = name;
    if (inItems_ && depth_ == 3) field_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool inEntry() const { return inItems_ && depth_ >= 3; }
  bool value() { return depth_ > 0; }

  Ledger& out_;
  int depth_ = 0;
  bool topIsObject_ = false;
  bool inItems_ = false, sawItems_ = false, inFiles_ = false;
  std::string member_, key_, field_;
  LedgerEntry entry_;
};

// Renames an unreadable ledger to the first free "unreadable" name.
Error setAside(const fs::path& folder, std::string_view why) {
  TakenSet taken;
  Result<fs::path> aside = uniquePath(folder, ".murmuro-ledger unreadable", ".json", taken);
  if (!aside.ok()) return aside.error();
  if (Error err = renameFile(folder / kLedgerName, *aside))
    return Error::other("setting the unreadable ledger aside: " + err.text());
  return Error::other("the ledger in " + pathToUTF8(folder) + " " + std::string(why) +
                      "; it was renamed to " + pathToUTF8(aside->filename()));
}

}  // namespace

std::string contentHash(const Item& item) {
  Fnv1a h;
  h.add(canonicalForm(item));
  return std::string(kFormTag) + h.hex();
}

bool sameContent(const LedgerEntry& entry, const Item& item) {
  if (entry.hash.starts_with(kFormTag)) return entry.hash == contentHash(item);
  return entry.hash.find(':') == std::string::npos && entry.hash == firstFormHash(item);
}

Lacking lackingFiles(const Ledger& ledger, const Item& item,
                     std::span<const std::string_view> extensions, const FilePresent& present) {
  Lacking lacking;
  auto it = ledger.entries.find(item.key);
  if (it == ledger.entries.end() || !sameContent(it->second, item)) {
    lacking.newness = it == ledger.entries.end() ? Newness::kNew : Newness::kUpdated;
    lacking.extensions.assign(extensions.begin(), extensions.end());
    return lacking;
  }
  for (std::string_view extension : extensions) {
    const std::vector<std::string>& files = it->second.files;
    const bool held = std::any_of(files.begin(), files.end(), [&](const std::string& name) {
      return name.size() > extension.size() && name.ends_with(extension) && present(name);
    });
    if (!held) lacking.extensions.push_back(extension);
  }
  lacking.newness = lacking.extensions.empty() ? Newness::kExported : Newness::kNew;
  return lacking;
}

void recordFiles(Ledger& ledger, const Item& item, std::span<const std::string> files,
                 const Timestamp& now) {
  LedgerEntry& entry = ledger.entries[item.key];
  if (!sameContent(entry, item)) entry.files.clear();
  entry.hash = contentHash(item);
  entry.time = rfc3339(now);
  for (const std::string& name : files) {
    if (std::find(entry.files.begin(), entry.files.end(), name) == entry.files.end())
      entry.files.push_back(name);
  }
}

bool hasLedger(const fs::path& folder) {
  Result<FileStatus> status = fileStatus(folder / kLedgerName);
  return !status.ok() || status->type != FileType::kMissing;
}

std::string ledgerText(const Ledger& ledger) {
  // One line per item: the record grows by a line, and reads as a list.
  std::string text = "{\"version\":1,\"lastCommandLineExport\":";
  appendJSONString(text, ledger.lastCommandLineExport);
  text += ",\"items\":{";
  bool first = true;
  for (const auto& [key, e] : ledger.entries) {
    text += first ? "\n" : ",\n";
    first = false;
    appendJSONString(text, key);
    text += ":{\"hash\":";
    appendJSONString(text, e.hash);
    text += ",\"files\":[";
    for (std::size_t i = 0; i < e.files.size(); ++i) {
      if (i > 0) text += ',';
      appendJSONString(text, e.files[i]);
    }
    text += "],\"time\":";
    appendJSONString(text, e.time);
    text += '}';
  }
  text += "\n}}\n";
  return text;
}

Result<Ledger> parseLedgerText(std::string_view text) {
  Ledger ledger;
  LedgerReader reader(ledger);
  if (!nlohmann::json::sax_parse(text, &reader) || !reader.complete())
    return Error::other("not a record");
  return ledger;
}

LedgerRead readLedger(const fs::path& folder) {
  LedgerRead read;
  const fs::path path = folder / kLedgerName;
  Result<FileStatus> status = fileStatus(path);
  if (status.ok() && status->type == FileType::kMissing) return read;
  if (status.ok() && status->size > kMaxLedgerBytes) {
    read.problem = setAside(folder, "is larger than " + std::to_string(kMaxLedgerBytes >> 20) +
                                        " MB, more than an export reads");
    return read;
  }
  Result<std::string> text = readFile(path, kMaxLedgerBytes);
  Result<Ledger> ledger = text.ok() ? parseLedgerText(*text) : Result<Ledger>(text.error());
  if (ledger.ok()) {
    read.ledger = std::move(*ledger);
  } else {
    read.problem = setAside(folder, "couldn't be read");
  }
  return read;
}

Error writeLedger(const fs::path& folder, const Ledger& ledger) {
  // A failed replace removes its own temporary file.
  return replaceFile(folder / kLedgerName, ledgerText(ledger));
}

Result<std::unique_ptr<FileLock>> lockFolder(const fs::path& folder,
                                             std::chrono::milliseconds limit,
                                             const std::function<void()>& waiting) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  for (bool told = false;; told = true) {
    Result<std::unique_ptr<FileLock>> lock = FileLock::tryTake(folder / kLedgerLockName);
    if (!lock.ok() || *lock != nullptr) return lock;
    if (std::chrono::steady_clock::now() >= giveUp) return Error::deadline();
    if (!told && waiting) waiting();
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace murmuro
