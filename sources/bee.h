// The Bee source: Bee conversations and daily summaries, read either with a
// developer token or through Bee's own helper running as a local proxy.
#pragma once

#include <memory>
#include <string>

#include "sources/source.h"

namespace murmuro {

// A Source named "Bee". `mode` is "token" (read the Bee API with `token`) or
// "helper" (read through the helper proxy at `helperURL`); `conversations`
// and `daily` choose which records to fetch. Never null. Failures of Fetch
// and Test are errors the user can read (errMessage).
std::unique_ptr<Source> newBee(const std::string& mode, const std::string& helperURL,
                               const std::string& token, bool conversations, bool daily);

}  // namespace murmuro
