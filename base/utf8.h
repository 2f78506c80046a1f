// UTF-8 helpers. Invalid input never fails: each byte that does not start a
// valid sequence reads as U+FFFD and is skipped alone. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at s[pos] and advances pos past it. Overlong forms,
// surrogates and values above U+10FFFF are invalid.
char32_t decodeUTF8(std::string_view s, std::size_t& pos);

void appendUTF8(std::string& out, char32_t cp);

std::u32string toCodePoints(std::string_view s);
std::string fromCodePoints(std::u32string_view cps);

// The sequence that starts at s[pos], a byte at or above 0x80: how many
// bytes a whole one with that lead takes (1 for a byte that starts none),
// and how many from `pos` are there and could still belong to it (the
// second byte's range depends on the lead, to rule out overlong forms,
// surrogates and values beyond U+10FFFF). Well formed when both are equal
// and above 1; otherwise the `formed` bytes make one bad sequence.
struct SequenceSpan {
  std::size_t wanted;
  std::size_t formed;
};
SequenceSpan sequenceAt(std::string_view s, std::size_t pos);

// Whether `s` holds no invalid byte, so that validUTF8(s) is `s` itself.
bool isValidUTF8(std::string_view s);

// `s` with every invalid byte replaced by U+FFFD.
std::string validUTF8(std::string_view s);

// `s` with each bad sequence replaced by one U+FFFD, as Unicode recommends:
// a lead byte and the continuation bytes that could still have completed it
// ("\xE2\x82" cut short) make one replacement, any other bad byte one of
// its own.
std::string repairedUTF8(std::string_view s);

// UTF-16 for Windows calls; characters beyond the basic plane become
// surrogate pairs.
std::u16string toUTF16(std::string_view s);
std::string fromUTF16(std::u16string_view s);

// White space in the Unicode sense (the characters that trimming removes):
// ASCII tab to carriage return and space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isUnicodeSpace(char32_t cp);

// `s` without the Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);

}  // namespace murmuro
