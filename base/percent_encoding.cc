/*
 * Both public functions run one byte-by-byte encoder and differ in which extra bytes stay plain
 * and how a space is written.
 */
#include "base/percent_encoding.h"

#include "base/ascii.h"

namespace murmuro {
namespace {

bool isUnreserved(char c) {
  return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void appendEncoded(std::string& out, std::string_view s, std::string_view alsoPlain,
                   bool spaceAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : s) {
    if (isUnreserved(c) || alsoPlain.find(c) != std::string_view::npos) {
      out += c;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      // Unsigned, so that bytes from 0x80 up still index kHex within 0 to 15: 0xE9 gives %E9.
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

}  // namespace

void appendPercentEncoded(std::string& out, std::string_view s, std::string_view alsoPlain) {
  appendEncoded(out, s, alsoPlain, false);
}

// A literal plus becomes %2B, so it stays distinct from an encoded space.
void appendFormEncoded(std::string& out, std::string_view s) { appendEncoded(out, s, {}, true); }

}  // namespace murmuro
