// psEncode is plain text work, the same on every platform, so that it can be
// tested anywhere.
#include "base/base64.h"
#include "base/utf8.h"
#include "desktop/desktop.h"

namespace murmuro {

std::string psEncode(std::string_view script) {
  std::u16string units = toUTF16(script);  // invalid bytes arrive as U+FFFD
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return base64Encode(bytes);
}

}  // namespace murmuro
