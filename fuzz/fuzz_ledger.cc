// Fuzzes the folder record's reader on an arbitrary record. It must take
// every record a JSON parser takes (for inputs too short to nest past its
// depth limit, and without NUL bytes), read back what it writes, and read for some items only the
// entries of those items while writing back every other entry as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json_text.h"
#include "export/ledger.h"

using namespace murmuro;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same(const Ledger& a, const Ledger& b) {
  if (a.lastCommandLineExport != b.lastCommandLineExport || a.entries.size() != b.entries.size())
    return false;
  for (const auto& [key, e] : a.entries) {
    auto it = b.entries.find(key);
    if (it == b.entries.end() || it->second.hash != e.hash || it->second.files != e.files ||
        it->second.time != e.time)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Result<Ledger> whole = parseLedgerText(text);
  // The library stops reading at a NUL byte; the record reader does not.
  if (size <= 512 && text.find('\0') == std::string::npos) {
    const nlohmann::json doc = parseJSON(text);
    const bool isRecord = doc.is_object() && doc.contains("items") && doc["items"].is_object();
    // What the library takes it takes too; it may take a little more (a
    // number too large for a double).
    if (isRecord) check(whole.ok());
  }
  if (!whole.ok()) return 0;
  check(whole->rest.empty());

  // What it writes is JSON, and reads back as the same ledger.
  const std::string written = ledgerText(*whole);
  check(!parseJSON(written).is_discarded());
  Result<Ledger> again = parseLedgerText(written);
  check(again.ok() && same(*whole, *again));

  // Read for the first and last items only: theirs alone, and the rest kept.
  LedgerKeys only;
  if (!whole->entries.empty()) {
    only.insert(whole->entries.begin()->first);
    only.insert(whole->entries.rbegin()->first);
  }
  Result<Ledger> part = parseLedgerText(text, &only);
  check(part.ok());
  for (const auto& [key, e] : part->entries) check(only.contains(key));
  check(part->entries.size() == only.size());
  Result<Ledger> back = parseLedgerText(ledgerText(*part));
  check(back.ok() && same(*whole, *back));
  return 0;
}
