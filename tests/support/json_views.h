// Service replies in tests: a JsonReply read from a text or built from an
// nlohmann value, and a reply's values as nlohmann values, to compare whole
// trees. Plain functions without state.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sources/json_view.h"

namespace murmuro::test {

// `text` read as the service client reads a reply; a text that is not JSON
// ends the program, for a test means to give readable JSON.
inline JsonReply readReply(std::string_view text) {
  std::optional<JsonReply> r = JsonReply::read(std::string(text));
  if (!r) std::abort();
  return std::move(*r);
}

inline JsonReply replyOf(const nlohmann::json& value) { return readReply(value.dump()); }

// The value as nlohmann's tree: members in byte order of their names, the
// later of two with one name kept, whole numbers as integers.
inline nlohmann::json tree(JsonView v) {
  switch (v.kind()) {
    case JsonKind::kNull:
      return nullptr;
    case JsonKind::kBoolean:
      return v.boolean();
    case JsonKind::kNumber:
      return nlohmann::json::parse(v.numberToken());
    case JsonKind::kString:
      return std::string(v.text());
    case JsonKind::kArray: {
      nlohmann::json out = nlohmann::json::array();
      for (JsonView element : v) out.push_back(tree(element));
      return out;
    }
    case JsonKind::kObject: {
      nlohmann::json out = nlohmann::json::object();
      for (const auto& [name, value] : v.membersByName()) out[std::string(name)] = tree(value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace murmuro::test
