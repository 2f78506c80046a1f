/*
 * Draws n bytes from the operating system and spells each as two hex digits, passing on a failed
 * draw's error.
 */
#include "base/random.h"

namespace murmuro {

Result<std::string> randomHex(std::size_t n) {
  Result<std::string> bytes = randomBytes(n);
  if (!bytes.ok()) return bytes.error();
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : *bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace murmuro
