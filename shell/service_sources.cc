#include "shell/service_sources.h"

#include <iterator>
#include <string>

#include "base/build_config.h"
#include "base/utf8.h"
#include "sources/api_client.h"
#include "sources/bee.h"
#include "sources/fieldy.h"
#include "sources/pocket.h"

namespace murmuro {
namespace {

// The adapter for the saved Fieldy key, at the built-in Fieldy address, or
// the friendly error saying to add the key when `settings` hold none.
Result<std::unique_ptr<Source>> newFieldy(const Settings& settings) {
  if (settings.fieldyKey.empty())
    return Error::friendly("Add your Fieldy API key in Settings first.");
  return std::unique_ptr<Source>(
      std::make_unique<FieldySource>(settings.fieldyKey, withoutTrailingSlashes(kFieldyBase)));
}

// The same for Pocket.
Result<std::unique_ptr<Source>> newPocket(const Settings& settings) {
  if (settings.pocketKey.empty())
    return Error::friendly("Add your Pocket API key in Settings first.");
  return std::unique_ptr<Source>(
      std::make_unique<PocketSource>(settings.pocketKey, withoutTrailingSlashes(kPocketBase)));
}

// BeeMode "token" reads the Bee API with BeeToken, any other mode reads
// through the helper proxy at BeeHelperURL; BeeConversations and BeeDaily
// choose which records to fetch. A friendly error instead when token mode
// has no token, or when neither kind of record is chosen (checked in that
// order).
Result<std::unique_ptr<Source>> newBee(const Settings& settings) {
  const bool tokenMode = settings.beeMode == "token";
  if (tokenMode && settings.beeToken.empty()) {
    return Error::friendly(
        "Add your Bee token in Settings first, or switch Bee to the Bee helper.");
  }
  if (!settings.beeConversations && !settings.beeDaily) {
    return Error::friendly("In Settings, tick Bee conversations, Bee daily summaries, or both.");
  }
  if (tokenMode) {
    return std::unique_ptr<Source>(std::make_unique<BeeSource>(
        withoutTrailingSlashes(kBeeBase), "Bearer " + std::string(trimSpace(settings.beeToken)),
        settings.beeConversations, settings.beeDaily));
  }
  return std::unique_ptr<Source>(std::make_unique<BeeSource>(
      beeHelperBase(settings.beeHelperURL), "", settings.beeConversations, settings.beeDaily));
}

using SourceMaker = Result<std::unique_ptr<Source>> (*)(const Settings&);

// Row for row with kServices.
constexpr SourceMaker kMakers[] = {newFieldy, newPocket, newBee};
static_assert(std::size(kMakers) == kServiceCount,
              "one maker for each row of kServices, in its order");

}  // namespace

Result<std::unique_ptr<Source>> serviceSource(const ServiceSettings& service,
                                              const Settings& settings) {
  return kMakers[&service - kServices](settings);
}

}  // namespace murmuro
