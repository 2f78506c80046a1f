#include "settings/settings_api.h"

#include <array>
#include <optional>

#include "base/build_config.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "settings/services.h"
#include "settings/settings_json.h"

namespace murmuro {
namespace {

// The request body: the Settings members, then the key changes, one of each
// per row of kServices.
struct SettingsUpdate {
  Settings Values;  // the record's members as the body sent them
  std::array<std::optional<std::string>, kServiceCount> NewSecret;
  std::array<bool, kServiceCount> ClearSecret{};
  bool Load = false;
};

// Settings with every member at its empty value: a member that the body
// leaves out is false, empty or 0, not its previous or default value.
Settings emptySettings() {
  Settings s;
  s.beeMode.clear();
  s.beeHelperURL.clear();
  s.beeConversations = false;
  s.formats.clear();
  s.layout.clear();
  s.rangeDays = 0;
  return s;
}

std::optional<SettingsUpdate> decodeUpdate(std::string_view body) {
  SettingsUpdate u;
  u.Values = emptySettings();
  std::vector<NamedField> fields = settingsFields(u.Values);
  for (std::size_t i = 0; i < kServiceCount; ++i)
    fields.push_back({kServices[i].newKey, &u.NewSecret[i]});
  for (std::size_t i = 0; i < kServiceCount; ++i)
    fields.push_back({kServices[i].clearKey, &u.ClearSecret[i]});
  fields.push_back({"load", &u.Load});
  // Like every request body, only the first JSON value counts.
  if (!readFields(nlohmann::ordered_json(firstJSONValue(body)), fields).ok()) return std::nullopt;
  return u;
}

std::string hint(const std::string& secret) {
  if (secret.empty()) return "";
  if (secret.size() < 8) return "saved";
  return "saved, ends in \u2026" + secret.substr(secret.size() - 4);
}

// A new key that cleans to nothing leaves the saved one alone.
void takeNewKey(std::string& secret, const std::optional<std::string>& newKey) {
  if (!newKey) return;
  std::string cleaned = cleanKey(*newKey);
  if (!cleaned.empty()) secret = std::move(cleaned);
}

void applyUpdate(Settings& s, const SettingsUpdate& u) {
  Settings kept = std::move(s);
  s = u.Values;
  // Saved exports change only through their own calls, which keep their
  // schedules in step.
  s.savedExports = std::move(kept.savedExports);
  for (std::size_t i = 0; i < kServiceCount; ++i) {
    const ServiceSettings& service = kServices[i];
    std::string& secret = s.*service.secret;
    // The keys cannot be set through the body's members, and the protected
    // forms it may carry are recomputed on every save.
    secret = std::move(kept.*service.secret);
    s.*service.protectedSecret = std::move(kept.*service.protectedSecret);
    takeNewKey(secret, u.NewSecret[i]);
    // Clearing comes last: a new key and the clear flag together leave none.
    if (u.ClearSecret[i]) secret.clear();
  }

  repairSettings(s, SettingsRepair::kUpdated);
}

}  // namespace

ApiReply settingsView(const SettingsStore& store) {
  Settings s = store.get();
  for (const ServiceSettings& service : kServices) (s.*service.protectedSecret).clear();
  ApiReply v = settingsToJSON(s);
  for (const ServiceSettings& service : kServices) v[service.hasKey] = !(s.*service.secret).empty();
  for (const ServiceSettings& service : kServices) v[service.hintKey] = hint(s.*service.secret);
  v["platform"] = kPlatform;
  // The page draws its apps and their settings from the table, not from a
  // list of its own.
  ApiReply services = ApiReply::array();
  for (const ServiceSettings& service : kServices) {
    services.push_back({{"name", service.name},
                        {"enabledKey", service.enabledKey},
                        {"hasKey", service.hasKey},
                        {"hintKey", service.hintKey},
                        {"newKey", service.newKey},
                        {"clearKey", service.clearKey},
                        {"keyPrefix", service.keyPrefix},
                        {"options", service.options != nullptr}});
  }
  v["services"] = std::move(services);
  // Said on every load, since the page may be opened long after the start.
  if (const std::string& problem = store.fileState().problem; !problem.empty())
    v["settingsProblem"] = problem;
  return v;
}

ApiReply handleSettings(SettingsStore& store, std::string_view body, bool bodyOk) {
  std::optional<SettingsUpdate> u;
  if (bodyOk) u = decodeUpdate(body);
  if (!u) return errorReply("Couldn't read the settings.");
  if (!u->Load) {
    Error err = store.update([&](Settings& s) { applyUpdate(s, *u); });
    if (!err.ok()) return errorReply("Couldn't save the settings: " + err.text());
  }
  ApiReply reply;
  reply["settings"] = settingsView(store);
  return reply;
}

std::string cleanKey(std::string_view text) {
  std::string_view t = trimSpace(text);
  if (t.starts_with("Bearer ")) t.remove_prefix(7);
  if (t.starts_with("bearer ")) t.remove_prefix(7);
  constexpr std::string_view kStrip = "\"' ";
  std::size_t first = t.find_first_not_of(kStrip);
  if (first == std::string_view::npos) return "";
  std::size_t last = t.find_last_not_of(kStrip);
  return std::string(t.substr(first, last - first + 1));
}

}  // namespace murmuro
