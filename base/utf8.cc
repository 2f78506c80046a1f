/*
 * Decodes, encodes, checks and repairs UTF-8, converts it to and from code points and UTF-16, and
 * trims Unicode white space. Most readers step through the text with decodeUTF8, which needs pos
 * inside the text and moves it past one character. On malformed input it gives kReplacementChar
 * and moves a single byte. The same character properly encoded takes three bytes, so the checking
 * and repairing loops know an error by the one-byte step.
 */
#include "base/utf8.h"

#include <cstdint>

#include "base/word_bytes.h"

namespace murmuro {

char32_t decodeUTF8(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int length;
  char32_t cp;
  // The smallest code point that needs this length; anything below it is an overlong form, such as
  // C0 80 for zero, and is refused.
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    ++pos;
    return kReplacementChar;
  }
  // A sequence cut off by the end of the text costs one byte, so the bytes after it are still read
  // on their own.
  if (pos + length > s.size()) {
    ++pos;
    return kReplacementChar;
  }
  for (int i = 1; i < length; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return kReplacementChar;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacementChar;
  }
  pos += length;
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
  // Surrogates and values past the Unicode range have no UTF-8 form, so they are replaced before
  // encoding.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string toCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out += decodeUTF8(s, pos);
  return out;
}

std::string fromCodePoints(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t cp : cps) appendUTF8(out, cp);
  return out;
}

// Gives the length the lead byte announces and how many bytes from pos fit it: E2 82 41 gives 3
// and 2. Only the second byte has narrowed limits, which shut out overlong forms (E0, F0),
// surrogates (ED) and values above 0x10FFFF (F4). A byte that cannot lead counts as length 1.
SequenceSpan sequenceAt(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  std::size_t length = 1;
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  }
  std::size_t n = 1;
  while (n < length && pos + n < s.size() && byte(pos + n) >= low && byte(pos + n) <= high) {
    ++n;
    low = 0x80, high = 0xBF;
  }
  return {length, n};
}

std::string repairedUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t cp = decodeUTF8(s, pos);
    // Skips the whole broken sequence, so E2 82 41 yields one replacement and "A"; validUTF8
    // replaces E2 and 82 separately.
    if (cp == kReplacementChar && pos == start + 1) pos = start + sequenceAt(s, start).formed;
    appendUTF8(out, cp);
  }
  return out;
}

bool isValidUTF8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    // Eight ASCII bytes at a time: most of most texts.
    if (s.size() - pos >= 8) {
      if (anyNonASCII(loadWord(s.data() + pos)) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (decodeUTF8(s, pos) == kReplacementChar && pos == start + 1) return false;
  }
  return true;
}

std::string validUTF8(std::string_view s) {
  if (isValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t cp = decodeUTF8(s, pos);
    if (cp == kReplacementChar && pos == start + 1) {
      appendUTF8(out, cp);
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

std::u16string toUTF16(std::string_view s) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    char32_t cp = decodeUTF8(s, pos);
    if (cp >= 0x10000) {
      // For U+1F600 this leaves 0xF600, whose upper bits give D83D and lower ten DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low half is already used; reading it again would add a replacement character.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacementChar;
    }
    appendUTF8(out, u);
  }
  return out;
}

bool isUnicodeSpace(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

namespace {

// The length of the white space character that ends `s`, or 0. Reading
// forward, a character starts at every byte that is not a continuation
// byte, so the last one starts at the last such byte, if it reaches the end
// from there; white space is never longer than three bytes.
std::size_t trailingSpaceLength(std::string_view s) {
  for (std::size_t length = 1; length <= 3 && length <= s.size(); ++length) {
    std::size_t pos = s.size() - length;
    // For E3 80 80, lengths 1 and 2 hit continuation bytes and length 3 decodes U+3000 up to the
    // end. For 20 80 the space ends before the stray byte, so nothing is trimmed.
    if ((static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) continue;
    const char32_t cp = decodeUTF8(s, pos);
    return pos == s.size() && isUnicodeSpace(cp) ? length : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    // Decoded on a copy, since decodeUTF8 also moves past a character that must stay. Malformed
    // bytes are not white space and stop the trimming.
    std::size_t next = begin;
    if (!isUnicodeSpace(decodeUTF8(s, next))) break;
    begin = next;
  }
  s.remove_prefix(begin);
  while (std::size_t length = s.empty() ? 0 : trailingSpaceLength(s)) s.remove_suffix(length);
  return s;
}

}  // namespace murmuro
