/*
 * Writes a settings record as ordered JSON and fills one from JSON, both through the same lists
 * that pair a key with a typed pointer into the record. Writing visits each pointer and puts its
 * value under the key; reading looks up each member's key in the list and lets the readValue
 * overload for the field's type decide whether the value fits. A saved export is handled the same
 * way, with its own list, inside the settings' list. The pointers lead into the record the list
 * was built from, so that record must outlive the list and stay where it is.
 */
#include "settings/settings_json.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "base/ascii.h"
#include "settings/services.h"

namespace murmuro {
namespace {

// Exact match first, then any match regardless of case. With the keys of
// this program no two fields differ only in case, but the order keeps a
// lookup honest if that ever changes.
const NamedField* findField(const std::vector<NamedField>& fields, std::string_view key) {
  for (const NamedField& f : fields) {
    if (f.key == key) return &f;
  }
  for (const NamedField& f : fields) {
    if (equalsNoCase(f.key, key)) return &f;
  }
  return nullptr;
}

// Each readValue overload assigns to `out` only once the value has passed its checks, so a refused
// value leaves the field as it was. For a boolean, number or plain text, null counts as read and
// changes nothing.
bool readValue(const nlohmann::ordered_json& v, bool* out) {
  if (v.is_null()) return true;
  if (!v.is_boolean()) return false;
  *out = v.get<bool>();
  return true;
}

bool readValue(const nlohmann::ordered_json& v, int* out) {
  if (v.is_null()) return true;
  // Unsigned values are tested first because is_number_integer is true for them as well. Read as a
  // signed 64-bit number, 18446744073709551615 would turn into -1 and pass the range check below.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    *out = static_cast<int>(n);
    return true;
  }
  // A number stored as floating point is refused even when it is whole, so 3.0 does not fill an
  // integer field.
  if (!v.is_number_integer()) return false;
  auto n = v.get<std::int64_t>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return false;
  *out = static_cast<int>(n);
  return true;
}

bool readValue(const nlohmann::ordered_json& v, std::string* out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  *out = v.get<std::string>();
  return true;
}

bool readValue(const nlohmann::ordered_json& v, std::optional<std::string>* out) {
  // Unlike a plain text, an optional one can go back to absent, so null has an effect here.
  if (v.is_null()) {
    out->reset();
    return true;
  }
  if (!v.is_string()) return false;
  *out = v.get<std::string>();
  return true;
}

bool readValue(const nlohmann::ordered_json& v, std::vector<std::string>* out) {
  if (v.is_null()) {
    out->clear();
    return true;
  }
  if (!v.is_array()) return false;
  // The list is built aside and moved in at the end: with ["a", 3] the second element fails and
  // the field still holds its old list, not a half-read one.
  std::vector<std::string> list;
  for (const auto& element : v) {
    std::string text;  // a null element reads as empty text
    if (!readValue(element, &text)) return false;
    list.push_back(std::move(text));
  }
  *out = std::move(list);
  return true;
}

bool readValue(const nlohmann::ordered_json& v, std::vector<SavedExport>* out) {
  if (v.is_null()) {
    out->clear();
    return true;
  }
  if (!v.is_array()) return false;
  std::vector<SavedExport> list;
  for (const auto& element : v) {
    SavedExport e;
    // Only an element that is no object is dropped. One with a member of the wrong type is kept,
    // that field staying as SavedExport's construction left it, and the mismatch is not passed up
    // to the caller's wrongType.
    if (readFields(element, savedExportFields(e)).object) list.push_back(std::move(e));
  }
  *out = std::move(list);
  return true;
}

nlohmann::ordered_json fieldsToJSON(const std::vector<NamedField>& fields) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const NamedField& f : fields) {
    std::visit(
        [&](auto* field) {
          using Field = decltype(field);
          // False counts as the empty boolean. Integers have no empty state and are written even
          // when 0, and they and optional texts must stay out of the next branch because neither
          // type has empty().
          if constexpr (std::is_same_v<Field, bool*>) {
            if (f.omitWhenEmpty && !*field) return;
          } else if constexpr (!std::is_same_v<Field, int*> &&
                               !std::is_same_v<Field, std::optional<std::string>*>) {
            if (f.omitWhenEmpty && field->empty()) return;
          }
          if constexpr (std::is_same_v<Field, std::vector<SavedExport>*>) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (SavedExport& e : *field) list.push_back(fieldsToJSON(savedExportFields(e)));
            j[f.key] = std::move(list);
          } else if constexpr (!std::is_same_v<Field, std::optional<std::string>*>) {
            // Optional texts reach no branch that writes, so such a field can be filled from JSON
            // but never appears in the output.
            j[f.key] = *field;
          }
        },
        f.field);
  }
  return j;
}

}  // namespace

nlohmann::ordered_json settingsToJSON(Settings s) { return fieldsToJSON(settingsFields(s)); }

// No row here sets omitWhenEmpty, so an empty text in a saved export is still written.
std::vector<NamedField> savedExportFields(SavedExport& e) {
  return {
      {"name", &e.name},
      {"sources", &e.sources},
      {"formats", &e.formats},
      {"layout", &e.layout},
      {"folder", &e.folder},
      {"frontMatter", &e.frontMatter},
      {"folderTemplate", &e.folderTemplate},
      {"nameTemplate", &e.nameTemplate},
      {"notesNames", &e.notesNames},
      {"taskLines", &e.taskLines},
      {"tags", &e.tags},
      {"scheduled", &e.scheduled},
      {"hour", &e.hour},
      {"minute", &e.minute},
      {"everyHours", &e.everyHours},
  };
}

std::vector<NamedField> settingsFields(Settings& s) {
  std::vector<NamedField> fields;
  // The order of the rows is the order of the written members, since ordered_json keeps insertion
  // order: service switches, service options, the general members, then the protected forms.
  for (const ServiceSettings& service : kServices)
    fields.push_back({service.enabledKey, &(s.*service.enabled)});
  for (const ServiceSettings& service : kServices) {
    if (service.options == nullptr) continue;
    std::vector<NamedField> options = service.options(s);
    fields.insert(fields.end(), options.begin(), options.end());
  }
  fields.insert(fields.end(), {
                                  {"outputFolder", &s.outputFolder},
                                  {"formats", &s.formats},
                                  {"layout", &s.layout},
                                  {"rangeDays", &s.rangeDays},
                                  {"sampleData", &s.sampleData},
                                  {"frontMatter", &s.frontMatter, /*omitWhenEmpty=*/true},
                                  {"folderTemplate", &s.folderTemplate, /*omitWhenEmpty=*/true},
                                  {"nameTemplate", &s.nameTemplate, /*omitWhenEmpty=*/true},
                                  {"notesNames", &s.notesNames, /*omitWhenEmpty=*/true},
                                  {"taskLines", &s.taskLines, /*omitWhenEmpty=*/true},
                                  {"tags", &s.tags, /*omitWhenEmpty=*/true},
                                  {"savedExports", &s.savedExports, /*omitWhenEmpty=*/true},
                                  {"hideDetails", &s.hideDetails, /*omitWhenEmpty=*/true},
                                  {"hideShown", &s.hideShown, /*omitWhenEmpty=*/true},
                                  {"hideWords", &s.hideWords, /*omitWhenEmpty=*/true},
                              });
  for (const ServiceSettings& service : kServices) {
    fields.push_back({service.protectedKey, &(s.*service.protectedSecret), /*omitWhenEmpty=*/true});
  }
  return fields;
}

FieldsRead readFields(const nlohmann::ordered_json& object, const std::vector<NamedField>& fields) {
  FieldsRead read;
  if (!object.is_object()) return read;
  read.object = true;
  // Going through the object's members instead of the field list is what lets the later one win:
  // "Layout" followed by "layout" reaches the same field twice.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const NamedField* f = findField(fields, it.key());
    if (f == nullptr) continue;
    // A plain reference: lambdas may not capture structured bindings on
    // every compiler this builds with.
    const nlohmann::ordered_json& value = it.value();
    // The pointer type held in the variant picks the readValue overload, so a type added to
    // FieldRef needs an overload of its own before this compiles.
    bool ok = std::visit([&](auto* field) { return readValue(value, field); }, f->field);
    if (!ok) read.wrongType.push_back(it.key());
  }
  return read;
}

}  // namespace murmuro
