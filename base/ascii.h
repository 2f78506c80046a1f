// ASCII letter case, for the program's own keywords and names: HTTP header
// names, JSON member names, service states, file extensions. Only A to Z and
// a to z change; every other byte, UTF-8 included, is left as it is.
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

}  // namespace murmuro
