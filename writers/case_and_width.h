// Unicode text as a plain-text reader sees it: full upper-case mapping and
// the columns a terminal or monospaced editor gives each character; and the
// full case folding that compares words without letter case.
// Pure functions over generated tables; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murmuro {

// `text` in upper case by Unicode's full, language-independent mapping:
// "Tiếng Việt" becomes "TIẾNG VIỆT", "straße" becomes "STRASSE". Bad UTF-8
// reads as U+FFFD.
std::string upperCase(std::string_view text);

// Writes the full case folding of `c` (Unicode's common and full rules,
// language-independent) into `out` and returns how many characters it
// has, 1 to 3: "A" gives "a", "ß" and "ẞ" give "ss", "Σ" and "ς" give "σ".
std::size_t foldCase(char32_t c, char32_t out[3]);

// The columns `text` takes: two for East Asian Wide and Fullwidth
// characters (CJK, most emoji), none for combining marks, format
// characters and the joining Hangul jamo, one for the rest.
std::size_t displayWidth(std::string_view text);

}  // namespace murmuro
