// The folder record: a small file inside each export folder that records
// what was exported into it (each item's key, a hash of its content, the
// names of the files written and the time), so that it travels with the
// folder. It lets a later export skip what the folder already holds.
//
// An export holds the folder's lock (lockFolder) from choosing what is new
// until it has recorded what it wrote, so that two runs into one folder
// write each item once between them; the record is replaced whole. An
// unreadable or oversized record is renamed aside, never deleted. Reading
// and writing take time in proportion to the record's size. Functions are
// safe to call from any thread and any process.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file_lock.h"
#include "base/timestamp.h"
#include "sources/item.h"

namespace murmuro {

inline constexpr char kLedgerName[] = ".murmuro-ledger.json";
inline constexpr char kLedgerLockName[] = ".murmuro-ledger.lock";

// A record larger than this is not read: one of a million items takes
// about half of it.
inline constexpr std::uintmax_t kMaxLedgerBytes = std::uintmax_t{256} << 20;

struct LedgerEntry {
  std::string hash;                // contentHash() of the item when exported
  std::vector<std::string> files;  // bare names of the files that hold it
  std::string time;                // RFC 3339
  bool hidden = false;             // written with personal details hidden
};

// A record read whole, or for some items only: then `entries` holds theirs
// and `rest` the text of every other entry as it was read, each ending
// with ",\n", written back unchanged, so that a record of a million items is
// never held as a million entries.
struct Ledger {
  std::map<std::string, LedgerEntry> entries;  // by item key
  std::string lastCommandLineExport;           // RFC 3339; empty before the first
  std::string rest;
};

// A digest of a small canonical form of the item's fields, tagged with that
// form's version ("2:" and 16 hexadecimal digits): changes whenever what an
// export writes about the item changes, and not when the program's own
// forms of items do.
std::string contentHash(const Item& item);

// Whether `entry` was recorded for the item as it is now. Entries without a
// version tag are those of the first form, a digest of the item's JSON.
bool sameContent(const LedgerEntry& entry, const Item& item);

enum class Newness { kNew, kUpdated, kExported };

// What the folder lacks of an item, for the files of the extensions asked
// (".md", ".pdf"...): kNew when the record holds no entry for it, kUpdated
// when the entry is of other content; both lack every extension. Otherwise
// `lacking` holds each extension of which the entry lists no file that
// `present` still finds in the folder by name, and the newness is kExported
// when that is none.
struct Lacking {
  Newness newness = Newness::kNew;
  std::vector<std::string_view> extensions;
};
using FilePresent = std::function<bool(const std::string& name)>;
Lacking lackingFiles(const Ledger& ledger, const Item& item,
                     std::span<const std::string_view> extensions, const FilePresent& present);

// Adds to the ledger that `files` of `folder`'s record hold the item as it
// is now: beside the files its entry lists when that is of the same
// content, else in place of them. For a ledger read for some items only,
// the item is one of them. `hidden` says that the item is as written, with
// personal details hidden (export/hide_details.h).
void recordFiles(Ledger& ledger, const Item& item, std::span<const std::string> files,
                 const Timestamp& now, bool hidden = false);

// True when `folder` holds a ledger (readable or not).
bool hasLedger(const std::filesystem::path& folder);

// The ledger read from `folder`, whole or, when `only` is given, for the
// items of those keys. A missing ledger is an empty one. An unreadable one,
// or one larger than kMaxLedgerBytes, is renamed aside (".murmuro-ledger
// unreadable.json", or with a number) and reported in `problem`, and counts
// as empty.
struct LedgerRead {
  Ledger ledger;
  Error problem;
};
using LedgerKeys = std::set<std::string, std::less<>>;
LedgerRead readLedger(const std::filesystem::path& folder, const LedgerKeys* only = nullptr);

// The record's text, as written, and the ledger it reads back as (taking
// `text` over as its `rest`).
std::string ledgerText(const Ledger& ledger);
Result<Ledger> parseLedgerText(std::string text, const LedgerKeys* only = nullptr);

// Replaces the record of `folder` with `ledger`, made durable before it
// returns. The caller holds the folder's lock.
Error writeLedger(const std::filesystem::path& folder, const Ledger& ledger);

// Takes the lock that an export into `folder` holds from choosing what is
// new until it has recorded what it wrote, waiting up to `limit` for
// another process's export to let go of it; `waiting` is called once when
// it has to wait. An error when the wait ran out (of kind kDeadline) or
// the lock file cannot be made.
Result<std::unique_ptr<FileLock>> lockFolder(const std::filesystem::path& folder,
                                             std::chrono::milliseconds limit,
                                             const std::function<void()>& waiting);

}  // namespace murmuro
