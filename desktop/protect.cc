// The protection calls with the build's entropy bytes; each platform's file
// (protect_posix.cc, protect_windows.cc) does the protecting itself.
#include "desktop/protect.h"

#include "base/build_config.h"
#include "desktop/protect_internal.h"

namespace murmuro {

Result<std::string> protectBytes(std::string_view clear) {
  return internal::protectBytesWith(clear, kSecretEntropy);
}

Result<std::string> unprotectBytes(std::string_view protectedBytes) {
  return internal::unprotectBytesWith(protectedBytes, kSecretEntropy);
}

}  // namespace murmuro
