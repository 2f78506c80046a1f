// ASCII letter case and character classes, for the program's own keywords
// and names: HTTP header names, JSON member names, service states, file
// extensions, address parts, Markdown marks. Only A to Z and a to z change
// case; every other byte, UTF-8 included, is left as it is.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

std::string lowerASCII(std::string_view s);
std::string upperASCII(std::string_view s);

// Comparisons that treat A to Z as a to z.
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
bool endsWithNoCase(std::string_view s, std::string_view suffix);

// Classes of bytes and code points alike: nothing beyond ASCII is in any.
constexpr bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isAsciiLetterOrDigit(char32_t c) { return isAsciiLetter(c) || isAsciiDigit(c); }

}  // namespace murmuro
