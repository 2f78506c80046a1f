// Standard base64 (RFC 4648: the alphabet with "+" and "/", padded with "="
// to a multiple of four characters, no line breaks). Decoding is strict: a
// missing or misplaced "=", a character outside the alphabet (line breaks
// and blanks included) or stray bits in the last character make the text
// invalid, so every byte string has exactly one accepted form.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmuro {

// The base64 text of `bytes`; empty for no bytes.
std::string base64Encode(std::string_view bytes);

// The bytes that `text` encodes, or std::nullopt when `text` is not valid
// padded base64. The empty text decodes to no bytes.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace murmuro
