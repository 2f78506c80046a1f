// The folder ledger: a small file inside each export folder that records
// what was exported into it (each item's key, a hash of its content, the
// names of the files written and the time), so that it travels with the
// folder. It lets a later export skip what the folder already holds.
//
// Writes merge with what is on disk under an exclusive lock file, so two
// processes exporting into one folder keep each other's entries, and replace
// the ledger whole. An unreadable ledger is renamed aside, never deleted.
// Functions are safe to call from any thread and any process.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "sources/item.h"

namespace murmuro {

inline constexpr char kLedgerName[] = ".murmuro-ledger.json";

struct LedgerEntry {
  std::string hash;                // contentHash() of the item when exported
  std::vector<std::string> files;  // bare names of the files that hold it
  std::string time;                // RFC 3339
};

struct Ledger {
  std::map<std::string, LedgerEntry> entries;  // by item key
  std::string lastCommandLineExport;           // RFC 3339; empty before the first
};

// A hex digest of the item's JSON form: changes whenever what an export would
// write about the item changes.
std::string contentHash(const Item& item);

enum class Newness { kNew, kUpdated, kExported };

// kExported when the ledger holds the item's key with the same hash,
// kUpdated when it holds the key with another hash, else kNew.
Newness newness(const Ledger& ledger, const Item& item);

// True when `folder` holds a ledger (readable or not).
bool hasLedger(const std::filesystem::path& folder);

// The ledger read from `folder`. A missing ledger is an empty one. An
// unreadable one is renamed aside (".murmuro-ledger unreadable.json", or
// with a number) and reported in `problem`, and counts as empty.
struct LedgerRead {
  Ledger ledger;
  Error problem;
};
LedgerRead readLedger(const std::filesystem::path& folder);

// Adds `added` (by key, replacing older entries of the same keys) to the
// ledger of `folder`, and sets its last command-line export to `now` when
// `commandLine` is set. Holds the lock file only for the read-merge-write.
Error recordInLedger(const std::filesystem::path& folder,
                     const std::map<std::string, LedgerEntry>& added, bool commandLine,
                     const Timestamp& now);

}  // namespace murmuro
