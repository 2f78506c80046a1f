// JSON text as the program writes it, in API replies and in the settings
// file: "<", ">" and "&" as \u003c, \u003e and \u0026, U+2028 and U+2029
// escaped, and invalid UTF-8 as U+FFFD, so that no reply can be read as
// markup. Objects keep the member order of their type: nlohmann::json lists
// members in byte order of the keys (replies built as maps), ordered_json in
// insertion order (replies built from records).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace murmuro {

// Compact (indent < 0) or indented by `indent` spaces per level, with one
// space after each colon; no line break at the end.
std::string jsonText(const nlohmann::json& value, int indent = -1);
std::string jsonText(const nlohmann::ordered_json& value, int indent = -1);

// The largest nesting accepted when reading JSON; deeper input is unreadable.
inline constexpr int kMaxJSONDepth = 512;

// Parses JSON text; std::nullopt-like discarded value (is_discarded()) when
// it is not valid JSON or nests deeper than kMaxJSONDepth. An escaped
// surrogate without its other half ("\ud800") reads as U+FFFD, here and in
// firstJSONValue. Never throws.
nlohmann::json parseJSON(std::string_view text);
nlohmann::ordered_json parseOrderedJSON(std::string_view text);

// Reads the first JSON value of a request body and ignores whatever follows
// it ("{}garbage" reads as {}). A discarded value when the body does not
// start with a complete JSON value (blank, cut off, or deeper than
// kMaxJSONDepth). Never throws.
nlohmann::json firstJSONValue(std::string_view text);

}  // namespace murmuro
