// The protection calls of desktop/protect.h with the entropy bytes as a
// parameter, so that tests can show that other entropy does not unprotect.
// Everything else calls protectBytes and unprotectBytes, which pass the
// build's kSecretEntropy.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro::internal {

Result<std::string> protectBytesWith(std::string_view clear, std::string_view entropy);
Result<std::string> unprotectBytesWith(std::string_view protectedBytes, std::string_view entropy);

}  // namespace murmuro::internal
