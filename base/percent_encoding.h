// Percent-encoding of address parts: the unreserved characters of URIs
// (ASCII letters and digits, "-", ".", "_" and "~") stay as they are, and
// every other byte, UTF-8 included, becomes "%" and two upper-case hex
// digits. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

// Appends `s` encoded; the bytes in `alsoPlain` stay as they are too ("/"
// for a whole path).
void appendPercentEncoded(std::string& out, std::string_view s, std::string_view alsoPlain = {});

// Appends `s` as an HTML form encodes a name or a value: a space as "+",
// everything else as appendPercentEncoded does.
void appendFormEncoded(std::string& out, std::string_view s);

}  // namespace murmuro
