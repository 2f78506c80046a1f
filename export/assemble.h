// Document assembly: how items become documents. One item gives a document
// of its own (title, meta line, short summary, summary, note, action items);
// several give one combined document under a common title and an export
// summary line.
//
// Every date and time shown is first converted to the computer's local time
// zone. Pure functions of their arguments and the local zone; thread-safe.
// A combined document's items are made into blocks side by side on the
// bounded pool (base/parallel.h), the document the same as made one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/timestamp.h"
#include "document/document.h"
#include "sources/item.h"

namespace murmuro {

// "Tue 4 Mar 2025": the local date of `t`.
std::string niceDate(const Timestamp& t);

// "9:05 am", "12:30 pm": the local time of `t` on the 12-hour clock.
std::string niceTime(const Timestamp& t);

// When the item happened: "Tue 4 Mar 2025, 9:15 am to 9:40 am", the date
// alone for a daily summary, empty when the start is unknown.
std::string itemWhen(const Item& item);

// "Bee conversation · Tue 4 Mar 2025, 9:15 am to 9:40 am"; without the dot and
// the time when the start is unknown.
std::string itemMeta(const Item& item);

// The blocks of one item. `titleKind` is kTitle for a document of its own
// and kHeading1 inside a combined document; `baseLevel` goes to
// parseMarkdown (1 and 2 respectively).
std::vector<Block> itemBlocks(BlockKind titleKind, int baseLevel, const Item& item);

// The document of one item: its title and itemBlocks(kTitle, 1, item).
Document itemDocument(const Item& item);

// Items borrowed from whoever holds them (the application's item map, a
// fetch's result), which must outlive every use, in an order of the caller's.
using ItemRefs = std::vector<const Item*>;

// The items of `items`, in their order.
ItemRefs refsTo(const std::vector<Item>& items);

// "4 Mar 2025", or "4 Mar 2025 to 10 Mar 2025", from two range dates as the
// page sends them ("2025-03-04"). Empty when either cannot be read.
std::string rangeLabel(std::string_view from, std::string_view to);

// "no services", "Bee", "Bee and Pocket", "Bee, Fieldy and Pocket".
std::string joinAnd(const std::vector<std::string>& names);

// One document holding `items` in the order given, titled by the range and
// opened by a line that says what it holds and when (`now`) it was exported.
Document combinedDocument(const ItemRefs& items, std::string_view from, std::string_view to,
                          const Timestamp& now);

}  // namespace murmuro
