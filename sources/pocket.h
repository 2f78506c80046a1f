// The Pocket source: the user's Pocket recordings, read with the API key from
// the settings.
#pragma once

#include <memory>
#include <string>

#include "sources/source.h"

namespace murmuro {

// A Source named "Pocket" that reads with `key`. Never null. Failures of
// Fetch and Test are errors the user can read (errMessage).
std::unique_ptr<Source> newPocket(const std::string& key);

}  // namespace murmuro
