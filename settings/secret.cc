/*
 * Wraps the system's protection in base64 so that sealed bytes can sit in a text file, and undoes
 * the two steps in reverse order.
 */
#include "settings/secret.h"

#include "base/base64.h"
#include "desktop/protect.h"

namespace murmuro {

Result<std::string> protectString(std::string_view clear) {
  if (clear.empty()) return std::string();
  Result<std::string> sealed = protectBytes(clear);
  if (!sealed.ok()) return sealed.error();
  return base64Encode(*sealed);
}

std::string unprotectString(std::string_view stored, Error* why) {
  // An empty `stored` leaves `why` untouched, so loadSettings reports no problem for a key never
  // saved.
  if (stored.empty()) return std::string();
  std::optional<std::string> sealed = base64Decode(stored);
  if (!sealed) {
    if (why != nullptr) *why = Error::other("its stored form is not base64");
    return std::string();
  }
  Result<std::string> clear = unprotectBytes(*sealed);
  if (!clear.ok()) {
    if (why != nullptr) *why = clear.error();
    return std::string();
  }
  return std::move(*clear);
}

}  // namespace murmuro
