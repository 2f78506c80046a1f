// Protection of secrets for the current user account: DPAPI on Windows
// (protect_windows.cc); on Linux AES-256-GCM under a per-user key kept
// outside the configuration folder (protect_posix.cc). The build's fixed
// entropy bytes take part in both directions.
//
// Thread-safe; no state beyond the per-user key file.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

Result<std::string> protectBytes(std::string_view clear);
// Fails, and never returns garbage, for bytes this account did not protect
// with the same entropy, or that were changed.
Result<std::string> unprotectBytes(std::string_view protectedBytes);

}  // namespace murmuro
