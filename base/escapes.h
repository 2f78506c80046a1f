// Text made safe inside the text of another language: a double-quoted
// string with C escapes, and XML character data. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

// `s` in double quotes, with quotes and backslashes escaped by a backslash
// and control characters as \xNN: "unknown format \"odt\"".
std::string cQuoted(std::string_view s);

// `text` safe for XML character data and attribute values. UTF-8 is decoded
// strictly and each invalid byte becomes U+FFFD; "&", "<", ">" and '"' become
// entities; tab, line feed and carriage return become a space; the other C0
// controls, U+FFFE and U+FFFF, which XML cannot hold, are dropped.
std::string xmlEscape(std::string_view text);

}  // namespace murmuro
