#include "export/ledger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/json_text.h"
#include "base/json_writer.h"
#include "base/utf8.h"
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

// A strict reader of JSON text that walks it without building it: a record
// of a million entries is read in one pass, keeping what it asks for.
class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : s_(text) {}

  // The offset of the next character that is not white space.
  std::size_t at() {
    space();
    return i_;
  }
  bool done() { return at() == s_.size(); }
  // Takes `c` when it is the next character.
  bool take(char c) {
    if (at() >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool next(char c) { return at() < s_.size() && s_[i_] == c; }

  // A string, with its decoded text in `out` when given.
  bool string(std::string* out) {
    if (!next('"')) return false;
    const std::size_t start = i_++;
    bool escaped = false;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return out == nullptr || decode(s_.substr(start, i_ - start), escaped, *out);
      if (c < 0x20) return false;
      if (c != '\\') continue;
      escaped = true;
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (e == 'u') {
        // A surrogate without its other half reads as U+FFFD when decoded,
        // as in every JSON text the program reads.
        if (hex() < 0) return false;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  // Any value, nested up to kMaxJSONDepth.
  bool value(int depth = 0) {
    if (at() >= s_.size() || depth > kMaxJSONDepth) return false;
    switch (s_[i_]) {
      case '"':
        return string(nullptr);
      case '{':
        ++i_;
        if (take('}')) return true;
        do {
          if (!string(nullptr) || !take(':') || !value(depth + 1)) return false;
        } while (take(','));
        return take('}');
      case '[':
        ++i_;
        if (take(']')) return true;
        do {
          if (!value(depth + 1)) return false;
        } while (take(','));
        return take(']');
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  static bool decode(std::string_view quoted, bool escaped, std::string& out) {
    if (!escaped) {
      out.assign(quoted.substr(1, quoted.size() - 2));
      return true;
    }
    const nlohmann::json text = parseJSON(quoted);
    if (!text.is_string()) return false;
    out = text.get<std::string>();
    return true;
  }
  // Four hexadecimal digits, or -1.
  int hex() {
    if (i_ + 4 > s_.size()) return -1;
    int value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
      value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool digits() {
    const std::size_t start = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > start;
  }
  bool number() {
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < s_.size() && s_[i_] == '.' && (++i_, !digits())) return false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// An entry's value as the record holds it; nothing for one that is no
// object.
std::optional<LedgerEntry> entryOf(std::string_view text) {
  const nlohmann::json value = parseJSON(text);
  if (!value.is_object()) return std::nullopt;
  LedgerEntry e;
  if (auto h = value.find("hash"); h != value.end() && h->is_string())
    e.hash = h->get<std::string>();
  if (auto t = value.find("time"); t != value.end() && t->is_string())
    e.time = t->get<std::string>();
  if (auto h = value.find("hidden"); h != value.end() && h->is_boolean()) e.hidden = h->get<bool>();
  if (auto f = value.find("files"); f != value.end() && f->is_array()) {
    for (const nlohmann::json& name : *f) {
      if (name.is_string()) e.files.push_back(name.get<std::string>());
    }
  }
  return e;
}

void appendEntry(std::string& text, const std::string& key, const LedgerEntry& e) {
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
  if (e.hidden) text += ",\"hidden\":true";
  text += '}';
}

// The record's text around its entries.
std::string headOf(const Ledger& ledger) {
  std::string head = "{\"version\":1,\"lastCommandLineExport\":";
  appendJSONString(head, ledger.lastCommandLineExport);
  return head + ",\"items\":{";
}
constexpr std::string_view kTail = "\n}}\n";

// The entries of `entries`, one line each, and the text of the others.
std::string entriesText(const Ledger& ledger) {
  std::string text;
  for (const auto& [key, e] : ledger.entries) {
    text += text.empty() ? "\n" : ",\n";
    appendEntry(text, key, e);
  }
  return text;
}

// The record's text in its pieces: one line per item, so that the record
// grows by a line and reads as a list.
std::vector<std::string_view> piecesOf(const Ledger& ledger, const std::string& head,
                                       const std::string& entries) {
  std::string_view rest = ledger.rest;
  if (entries.empty() && !rest.empty()) rest.remove_suffix(1);  // its last ","
  return {head, rest, entries, kTail};
}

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
                 const Timestamp& now, bool hidden) {
  LedgerEntry& entry = ledger.entries[item.key];
  if (!sameContent(entry, item)) entry.files.clear();
  entry.hash = contentHash(item);
  entry.time = rfc3339(now);
  entry.hidden = hidden;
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
  const std::string head = headOf(ledger), entries = entriesText(ledger);
  std::string text;
  for (std::string_view piece : piecesOf(ledger, head, entries)) text += piece;
  return text;
}

Result<Ledger> parseLedgerText(std::string text, const LedgerKeys* only) {
  const Error bad = Error::other("not a record");
  if (!isValidUTF8(text)) return bad;
  Ledger ledger;
  // The entries left out, each with the white space before it: moved to
  // the front of the text once it is read, as the ledger's rest.
  std::vector<std::pair<std::size_t, std::size_t>> kept;
  JsonScanner scan(text);
  bool sawItems = false;
  if (!scan.take('{')) return bad;
  if (!scan.take('}')) {
    do {
      std::string member;
      if (!scan.string(&member) || !scan.take(':')) return bad;
      if (member == "items" && scan.next('{')) {
        sawItems = true;
        std::size_t from = scan.at() + 1;
        (void)scan.take('{');
        if (scan.take('}')) continue;
        do {
          std::string key;
          if (!scan.string(&key) || !scan.take(':')) return bad;
          const std::size_t value = scan.at();
          if (!scan.value()) return bad;
          const std::size_t end = scan.at();
          if (only == nullptr || only->contains(key)) {
            if (std::optional<LedgerEntry> e =
                    entryOf(std::string_view(text).substr(value, end - value)))
              ledger.entries.insert_or_assign(std::move(key), std::move(*e));
          } else {
            kept.emplace_back(from, end);
          }
          from = end + 1;
        } while (scan.take(','));
        if (!scan.take('}')) return bad;
      } else if (member == "lastCommandLineExport" && scan.next('"')) {
        if (!scan.string(&ledger.lastCommandLineExport)) return bad;
      } else if (!scan.value()) {
        return bad;
      }
    } while (scan.take(','));
    if (!scan.take('}')) return bad;
  }
  if (!scan.done() || !sawItems) return bad;
  // Each kept entry ends with "," where the separator after it was, which
  // is read already.
  std::size_t size = 0;
  for (const auto& [from, end] : kept) {
    std::memmove(text.data() + size, text.data() + from, end - from);
    size += end - from;
    text[size++] = ',';
  }
  text.resize(size);
  ledger.rest = std::move(text);
  return ledger;
}

LedgerRead readLedger(const fs::path& folder, const LedgerKeys* only) {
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
  Result<Ledger> ledger =
      text.ok() ? parseLedgerText(std::move(*text), only) : Result<Ledger>(text.error());
  if (ledger.ok()) {
    read.ledger = std::move(*ledger);
  } else {
    read.problem = setAside(folder, "couldn't be read");
  }
  return read;
}

Error writeLedger(const fs::path& folder, const Ledger& ledger) {
  // A failed replace removes its own temporary file.
  const std::string head = headOf(ledger), entries = entriesText(ledger);
  const std::vector<std::string_view> pieces = piecesOf(ledger, head, entries);
  return replaceFile(folder / kLedgerName, pieces);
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
