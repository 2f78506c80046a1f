#include "settings/settings_api.h"

#include <optional>

#include "base/build_config.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "settings/settings_json.h"

namespace murmuro {
namespace {

constexpr char kDefaultHelperURL[] = "http://127.0.0.1:8787";

// The request body: the Settings members, then the key changes.
struct SettingsUpdate {
  Settings Values;  // the record's members as the body sent them
  std::optional<std::string> NewFieldyKey;
  std::optional<std::string> NewPocketKey;
  std::optional<std::string> NewBeeToken;
  bool ClearFieldyKey = false;
  bool ClearPocketKey = false;
  bool ClearBeeToken = false;
  bool Load = false;
};

// Settings with every member at its empty value: a member that the body
// leaves out is false, empty or 0, not its previous or default value.
Settings emptySettings() {
  Settings s;
  s.BeeMode.clear();
  s.BeeHelperURL.clear();
  s.BeeConversations = false;
  s.Formats.clear();
  s.Layout.clear();
  s.RangeDays = 0;
  return s;
}

std::optional<SettingsUpdate> decodeUpdate(std::string_view body) {
  SettingsUpdate u;
  u.Values = emptySettings();
  std::vector<NamedField> fields = settingsFields(u.Values);
  fields.insert(fields.end(), {
                                  {"newFieldyKey", &u.NewFieldyKey},
                                  {"newPocketKey", &u.NewPocketKey},
                                  {"newBeeToken", &u.NewBeeToken},
                                  {"clearFieldyKey", &u.ClearFieldyKey},
                                  {"clearPocketKey", &u.ClearPocketKey},
                                  {"clearBeeToken", &u.ClearBeeToken},
                                  {"load", &u.Load},
                              });
  // Like every request body, only the first JSON value counts.
  if (!readFields(nlohmann::ordered_json(firstJSONValue(body)), fields)) return std::nullopt;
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
  // The keys cannot be set through the body's members, and the protected
  // forms it may carry are recomputed on every save.
  s.FieldyKey = std::move(kept.FieldyKey);
  s.PocketKey = std::move(kept.PocketKey);
  s.BeeToken = std::move(kept.BeeToken);
  s.FieldyKeyEnc = std::move(kept.FieldyKeyEnc);
  s.PocketKeyEnc = std::move(kept.PocketKeyEnc);
  s.BeeTokenEnc = std::move(kept.BeeTokenEnc);

  takeNewKey(s.FieldyKey, u.NewFieldyKey);
  takeNewKey(s.PocketKey, u.NewPocketKey);
  takeNewKey(s.BeeToken, u.NewBeeToken);
  // Clearing comes last: a new key and the clear flag together leave none.
  if (u.ClearFieldyKey) s.FieldyKey.clear();
  if (u.ClearPocketKey) s.PocketKey.clear();
  if (u.ClearBeeToken) s.BeeToken.clear();

  if (s.BeeMode != "token") s.BeeMode = "helper";
  if (trimSpace(s.BeeHelperURL).empty()) s.BeeHelperURL = kDefaultHelperURL;
  if (s.Layout != "separate") s.Layout = "combined";
}

nlohmann::ordered_json errorReply(std::string text) {
  nlohmann::ordered_json reply;
  reply["error"] = std::move(text);
  return reply;
}

}  // namespace

nlohmann::ordered_json settingsView(const SettingsStore& store) {
  Settings s = store.get();
  s.FieldyKeyEnc.clear();
  s.PocketKeyEnc.clear();
  s.BeeTokenEnc.clear();
  nlohmann::ordered_json v = settingsToJSON(s);
  v["hasFieldyKey"] = !s.FieldyKey.empty();
  v["hasPocketKey"] = !s.PocketKey.empty();
  v["hasBeeToken"] = !s.BeeToken.empty();
  v["fieldyHint"] = hint(s.FieldyKey);
  v["pocketHint"] = hint(s.PocketKey);
  v["beeHint"] = hint(s.BeeToken);
  v["platform"] = kPlatform;
  return v;
}

nlohmann::ordered_json handleSettings(SettingsStore& store, std::string_view body, bool bodyOk) {
  std::optional<SettingsUpdate> u;
  if (bodyOk) u = decodeUpdate(body);
  if (!u) return errorReply("Couldn't read the settings.");
  if (!u->Load) {
    Error err = store.update([&](Settings& s) { applyUpdate(s, *u); });
    if (!err.ok()) return errorReply("Couldn't save the settings: " + err.text());
  }
  nlohmann::ordered_json reply;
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
