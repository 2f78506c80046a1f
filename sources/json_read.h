// Forgiving readers of service JSON.
//
// The services spell the same member several ways and change their shapes
// over time, so adapters never bind a reply to a fixed record. Each field is
// read from an ordered list of candidate paths ("summary.markdown" steps
// into the member "summary", then its member "markdown"), the first usable
// value winning. A value that is the wrong type or not finite (1e400) is not
// usable: the readers skip it rather than guess. Texts are kept, cleaned:
// bad UTF-8 was repaired with U+FFFD per bad sequence when the reply was
// read (JsonReply), and control characters other than tab and line feed are
// dropped. The readers look at texts where the reply holds them and copy
// only what they return.
//
// All functions are pure and thread-safe.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/timestamp.h"
#include "base/utf8.h"
#include "sources/item.h"
#include "sources/json_view.h"

namespace murmuro {

using Paths = std::initializer_list<std::string_view>;

// The text of a simple value: a text cleaned (not trimmed); a whole
// number in decimal without point or exponent ("42", "-3", -0 as "0");
// another finite number in the shortest decimal that reads back the same,
// without exponent ("0.0001"); "true" or "false". Empty for null, arrays
// and objects.
std::string asString(JsonView value);

// The value at `path` (member names joined by "."), or null when some step
// is not an object or lacks the member.
JsonView memberAt(JsonView value, std::string_view path);

// The first non-empty trimmed asString of the candidate paths; empty if none.
std::string firstString(JsonView value, Paths paths);

// The first candidate path that holds an array, even an empty one; nullopt
// if none does.
std::optional<JsonView> firstArray(JsonView value, Paths paths);

// A time from a number or a text, or nullopt when it is not one:
//   - a number, or a text that is wholly a decimal number: timeFromEpoch(), usable
//     only when greater than 0;
//   - "2024-03-01T09:30:00.5+10:00" (zone "Z" or ±hh:mm, kept), the same
//     without zone, with one space for the "T", "2024-03-01T09:30", and
//     "2024-03-01" alone. Hours may have one digit; a fraction follows a
//     point or a comma. Readings without a zone are UTC. Fields out of
//     range (month 13, 31 April, minute 60) do not match.
std::optional<Timestamp> parseTime(JsonView value);

// The text forms of parseTime alone (no epoch numbers).
std::optional<Timestamp> parseDateTimeText(std::string_view s);

// Epoch seconds, or epoch milliseconds when x > 10^12, truncated toward zero
// and expressed in the local zone. The zero timestamp when x is not finite
// or lies outside years 1 to 9999.
Timestamp timeFromEpoch(double x);

// The first candidate path that parseTime reads; nullopt if none.
std::optional<Timestamp> firstTime(JsonView value, Paths paths);

// What every service's item is read from first: its source and kind, the
// paths of its id and of its start, and the prefix that makes the id a key.
struct ItemHead {
  std::string_view source;
  std::string_view kind;
  std::string_view keyPrefix;
  Paths idPaths;
  Paths startPaths;
};

// An item with the head's source and kind, the id from the first of its
// id paths, the key prefix followed by that id, and the start from the
// first of its start paths (the zero timestamp when none reads). For a
// value that is not an object, only the source, kind and key prefix.
Item itemFrom(JsonView value, const ItemHead& head);

// True when from <= t < to.
bool inRange(const Timestamp& t, const Timestamp& from, const Timestamp& to);

// A title from the first line of `text` that holds words once Markdown
// markers ("#", "*", "-", ">", "•") are stripped from its start and "**"
// from anywhere; longer than 70 code points, it is cut at the last space
// among positions 41 to 70 (else at 70) and ends in "…". `fallback` when no
// line holds words.
std::string titleFrom(std::string_view text, std::string_view fallback);

// The text of one action item: a text trimmed, or the first usable member of
// "text", "title", "label", "task", "description", "content", "name" of an
// object. Empty for anything else (a bare number gives no action).
std::string actionText(JsonView value);

}  // namespace murmuro
