// Windows: normalisation and the letter property from the platform, the
// combining marks from a generated table (see mark_tables.h);
// bidi levels and line-break opportunities from Uniscribe (its dictionary
// finds the word boundaries of Thai where the system has one; Wine's has
// none, and there Thai breaks between clusters).
#include <windows.h>

#include "base/utf8.h"
#include "fonts/mark_tables.h"
#include "fonts/uniscribe_windows.h"
#include "fonts/unicode_text.h"

namespace murmuro {
namespace {

bool isThai(char32_t cp) { return cp >= 0x0E00 && cp <= 0x0E7F; }

// The break opportunities Uniscribe gives, before each character of `text`.
std::vector<bool> softBreaks(std::u32string_view text) {
  std::vector<bool> breaks(text.size());
  const WideText w = toWide(text);
  std::vector<SCRIPT_ITEM> items = scriptItems(w.units);
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    const int start = items[k].iCharPos;
    const int length = items[k + 1].iCharPos - start;
    std::vector<SCRIPT_LOGATTR> attrs(static_cast<std::size_t>(length));
    if (FAILED(uniscribe().breaks(w.units.data() + start, length, &items[k].a, attrs.data())))
      continue;
    for (int i = 0; i < length; ++i) {
      // A break before a low surrogate would part a pair; its pair's index
      // already holds the break.
      const std::size_t at = w.of[start + i];
      if (attrs[i].fSoftBreak && (start + i == 0 || w.of[start + i - 1] != at)) breaks[at] = true;
    }
  }
  return breaks;
}

// Whether the system's Uniscribe finds the two words of "ภาษาไทย".
bool hasThaiWords() {
  static const bool has = softBreaks(U"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22")[4];
  return has;
}

// Whether a line may break between two Thai characters at a cluster
// boundary: not before a mark or SARA AM, not after a vowel written before
// its consonant.
bool thaiClusterBreak(char32_t before, char32_t cp) {
  return !isCombiningMark(cp) && cp != 0x0E33 && !(before >= 0x0E40 && before <= 0x0E44);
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

std::vector<std::uint8_t> bidiLevels(std::u32string_view text, bool rtl) {
  std::vector<std::uint8_t> levels(text.size(), rtl ? 1 : 0);
  const WideText w = toWide(text);
  const std::vector<SCRIPT_ITEM> items = scriptItems(w.units, rtl);
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    for (int i = items[k].iCharPos; i < items[k + 1].iCharPos; ++i) {
      levels[w.of[i]] = static_cast<std::uint8_t>(items[k].a.s.uBidiLevel);
    }
  }
  return levels;
}

int strongDirection(char32_t cp) {
  // The system types single UTF-16 units; beyond the basic plane, the
  // blocks from U+10800 and from U+1E800 hold the right-to-left scripts
  // (Adlam among them).
  if (cp > 0xFFFF) {
    const bool rtl = (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
    return rtl ? -1 : (isLetter(cp) ? 1 : 0);
  }
  const wchar_t c = static_cast<wchar_t>(cp);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE2, &c, 1, &type)) return 0;
  return type == C2_RIGHTTOLEFT ? -1 : type == C2_LEFTTORIGHT ? 1 : 0;
}

std::vector<bool> lineBreaksBefore(std::u32string_view text) {
  std::vector<bool> breaks = softBreaks(text);
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (isThai(text[i]) && isThai(text[i - 1]) && !hasThaiWords())
      breaks[i] = thaiClusterBreak(text[i - 1], text[i]);
  }
  if (!breaks.empty()) breaks[0] = false;
  return breaks;
}

bool isCombiningMark(char32_t cp) {
  // The system's character types tell nonspacing marks, but count most
  // spacing ones (Myanmar's medials, many vowel signs) as letters.
  return cp >= 0x0300 && inRanges(kMarkRanges, kMarkRangesCount, cp);
}

bool isLetter(char32_t cp) {
  // Planes 2 and 3 hold ideographs only; the system types single UTF-16
  // units, so the rest of the planes beyond the basic one count as symbols.
  if (cp >= 0x20000 && cp <= 0x3FFFF) return true;
  if (cp > 0xFFFF) return false;
  const wchar_t c = static_cast<wchar_t>(cp);
  WORD type = 0;
  return GetStringTypeW(CT_CTYPE3, &c, 1, &type) &&
         (type & (C3_ALPHA | C3_NONSPACING | C3_VOWELMARK | C3_DIACRITIC));
}

}  // namespace murmuro
