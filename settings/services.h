// The services this program reads, as the settings see them: one row per
// service, in the order their members appear in the settings file and in
// the settings call (the enabled flags first, then each service's options). The settings store, the
// settings call and the choice of a source (shell/service_sources.h) all walk this table, so a
// service is added here, with its members in Settings, its adapter and its row in the page.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "settings/settings_json.h"

namespace murmuro {

struct ServiceSettings {
  std::string_view name;  // as the page and the fetch call name it
  bool Settings::*enabled;
  std::string Settings::*secret;           // the key or token: clear text, never written
  std::string Settings::*protectedSecret;  // its protected form, for the file only
  // JSON keys: of the two members in the file, then of the settings call's
  // view (whether a secret is saved, its hint) and body (a new secret,
  // forgetting the saved one).
  std::string_view enabledKey, protectedKey, hasKey, hintKey, newKey, clearKey;
  std::string_view keyPrefix;  // how its keys begin, for the page's hints; empty when they vary
  // The service's own options in `s` under their JSON keys, in file order;
  // null when it has none.
  std::vector<NamedField> (*options)(Settings& s) = nullptr;
};

// How Bee is reached, and which of its records are fetched.
inline std::vector<NamedField> beeOptions(Settings& s) {
  return {{"beeMode", &s.beeMode},
          {"beeHelperURL", &s.beeHelperURL},
          {"beeConversations", &s.beeConversations},
          {"beeDaily", &s.beeDaily}};
}

inline constexpr ServiceSettings kServices[] = {
    {"Fieldy", &Settings::fieldyEnabled, &Settings::fieldyKey, &Settings::fieldyKeyEnc,
     "fieldyEnabled", "fieldyKeyEnc", "hasFieldyKey", "fieldyHint", "newFieldyKey",
     "clearFieldyKey", "fy_"},
    {"Pocket", &Settings::pocketEnabled, &Settings::pocketKey, &Settings::pocketKeyEnc,
     "pocketEnabled", "pocketKeyEnc", "hasPocketKey", "pocketHint", "newPocketKey",
     "clearPocketKey", "pk_"},
    {"Bee", &Settings::beeEnabled, &Settings::beeToken, &Settings::beeTokenEnc, "beeEnabled",
     "beeTokenEnc", "hasBeeToken", "beeHint", "newBeeToken", "clearBeeToken", "", beeOptions},
};

inline constexpr std::size_t kServiceCount = std::size(kServices);

}  // namespace murmuro
