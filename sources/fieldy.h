// The Fieldy source: the user's Fieldy conversations, read with the API key
// from the settings.
#pragma once

#include <memory>
#include <string>

#include "sources/source.h"

namespace murmuro {

// A Source named "Fieldy" that reads with `key`. Never null. Failures of
// Fetch and Test are errors the user can read (errMessage).
std::unique_ptr<Source> newFieldy(const std::string& key);

}  // namespace murmuro
