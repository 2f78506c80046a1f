// Item: one conversation, recording or daily summary, as every source makes
// it and as the page, the job and the export runner pass it around.
//
// A plain value: it owns its strings and refers back to nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "base/timestamp.h"

namespace murmuro {

struct Item {
  std::string key;     // source prefix, ":", ID ("fieldy:abc", "sample:demo-Bee-0")
  std::string source;  // "Fieldy", "Pocket", "Bee" (sample items: the name they stand in for)
  std::string kind;    // "Conversation", "Recording" or "Daily summary"
  std::string id;
  std::string title;
  Timestamp start;               // zero when the service gave no usable time
  std::optional<Timestamp> end;  // when known
  std::string shortSummary;
  std::string summary;  // light Markdown
  std::vector<std::string> actionItems;
  std::string note;  // explains a missing summary
};

// Writes the item's JSON form: members in field order, "end",
// "shortSummary", "actionItems" and "note" left out when empty, times in
// RFC 3339. Folder records of the first release hold a digest of these
// bytes for each item (export/ledger.cc reads them so): a change to them
// makes those items read as changed, which ledger_test's fixture catches;
// keep the form then, for those records, as a frozen copy there.
void writeItemJSON(JsonWriter& out, const Item& item);

// The bytes that the item's JSON form takes, escapes included, for most
// items at most: room to make beforehand, so that one allocation holds it.
std::size_t itemJSONRoom(const Item& item);

// The same JSON form as a text of its own.
std::string itemJSONText(const Item& item);

// The order items are shown and exported in: true when `a` starts before
// `b`. Sorted stably by it, items of equal starts keep their order.
bool startsBefore(const Item& a, const Item& b);

}  // namespace murmuro
