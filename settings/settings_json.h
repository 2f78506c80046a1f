// The JSON form of Settings, shared by the settings file and the settings
// call: the members in record order under their JSON keys, and a reader that
// fills typed fields from a JSON object the way both want it read.
//
// Pure functions; thread-safe on distinct records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/settings.h"

namespace murmuro {

// `s` as one JSON object: every member that has a JSON key, in record
// order; the clear-text keys never, the protected forms only when not empty.
// Takes a copy because it walks the same field list that reading fills.
nlohmann::ordered_json settingsToJSON(Settings s);

// A field that a JSON member may fill. An optional text is absent until a
// member gives it a text.
using FieldRef = std::variant<bool*, int*, std::string*, std::vector<std::string>*,
                              std::optional<std::string>*, std::vector<SavedExport>*>;

struct NamedField {
  std::string_view key;
  FieldRef field;
  bool omitWhenEmpty = false;  // written only when it holds text (or is true)
};

// The fields of `s` that the settings file holds, under their JSON keys, in
// record order: the one list that both writing and reading follow.
std::vector<NamedField> settingsFields(Settings& s);

// The fields of one saved export, as the list under "savedExports" holds
// each. An element of that list that is no object is left out.
std::vector<NamedField> savedExportFields(SavedExport& e);

// Reads the members of `object` into `fields`, in the members' order, so a
// later duplicate wins. Member names match their key regardless of ASCII
// letter case; members that name no field are ignored and fields without a
// member keep their value. A null leaves a text, boolean or number alone,
// empties a list and makes an optional text absent. A member of the wrong
// type for its field (a quoted number, a fraction for an integer, a list
// holding a non-text) leaves its field as it was and is listed in
// `wrongType`; the other members are still read.
struct FieldsRead {
  bool object = false;                 // `object` was a JSON object
  std::vector<std::string> wrongType;  // the keys of members of the wrong type, as written
  bool ok() const { return object && wrongType.empty(); }
};
FieldsRead readFields(const nlohmann::ordered_json& object, const std::vector<NamedField>& fields);

}  // namespace murmuro
