// Windows: normalisation and the combining-mark property from the platform;
// no bidi reordering, and line breaks between ideographs only.
#include <windows.h>

#include "base/utf8.h"
#include "fonts/unicode_text.h"

namespace murmuro {
namespace {

bool isIdeographic(char32_t cp) {
  return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

}  // namespace

std::u32string normalizeNFC(std::u32string_view text) {
  const std::u16string wide = toUTF16(fromCodePoints(text));
  if (wide.empty()) return std::u32string(text);
  const auto* in = reinterpret_cast<LPCWSTR>(wide.data());
  const int n = static_cast<int>(wide.size());
  int size = NormalizeString(NormalizationC, in, n, nullptr, 0);
  if (size <= 0) return std::u32string(text);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  size = NormalizeString(NormalizationC, in, n, reinterpret_cast<LPWSTR>(out.data()), size);
  if (size <= 0) return std::u32string(text);
  out.resize(static_cast<std::size_t>(size));
  return toCodePoints(fromUTF16(out));
}

std::vector<std::uint8_t> bidiLevels(std::u32string_view text) {
  return std::vector<std::uint8_t>(text.size(), 0);
}

std::vector<bool> lineBreaksBefore(std::u32string_view text) {
  std::vector<bool> breaks(text.size());
  for (std::size_t i = 1; i < text.size(); ++i) {
    breaks[i] = isIdeographic(text[i]) || isIdeographic(text[i - 1]);
  }
  return breaks;
}

bool isCombiningMark(char32_t cp) {
  if (cp < 0x0300 || cp > 0xFFFF) return false;
  const wchar_t c = static_cast<wchar_t>(cp);
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE3, &c, 1, &type) && (type & C3_NONSPACING);
}

}  // namespace murmuro
