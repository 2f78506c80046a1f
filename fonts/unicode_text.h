// Unicode services the PDF writer needs beyond UTF-8: normalisation, the
// bidirectional levels of a paragraph, line-break opportunities inside text
// without spaces, and the letter and combining-mark properties. One header, one
// implementation per platform; every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

// `text` in Normalization Form C; unchanged when the platform cannot say.
std::u32string normalizeNFC(std::u32string_view text);

// The embedding level of each character of `text`, a paragraph of the
// direction `rtl` says (even levels run left to right, odd ones right to
// left).
std::vector<std::uint8_t> bidiLevels(std::u32string_view text, bool rtl);

// The direction `cp` gives a paragraph it opens by the bidi rules (UAX #9
// P2): +1 for a left-to-right letter, -1 for a right-to-left one (Hebrew,
// Arabic), 0 for the rest, which leave it to the characters after them.
int strongDirection(char32_t cp);

// For each character of `text`, whether a line may break before it by the
// Unicode line-breaking rules, with dictionary word boundaries for Thai, Lao,
// Khmer and Myanmar where the platform has them, never inside a grapheme
// cluster. Only breaks inside text without spaces matter to the caller; the
// first entry is always false.
std::vector<bool> lineBreaksBefore(std::u32string_view text);

// Whether `cp` is a combining mark that sits on the character before it.
bool isCombiningMark(char32_t cp);

// Whether `cp` is a letter of any script (ideographs and syllables too) or a
// mark, rather than a symbol, digit or punctuation.
bool isLetter(char32_t cp);

}  // namespace murmuro
