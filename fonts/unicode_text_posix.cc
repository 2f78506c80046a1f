#include "fonts/unicode_text.h"

#include <fribidi.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>
#include <unictype.h>
#include <uninorm.h>

#include <cstdlib>
#include <memory>

namespace murmuro {
namespace {

const uint32_t* units(std::u32string_view s) { return reinterpret_cast<const uint32_t*>(s.data()); }

// A line-break iterator of the root locale: ICU's rules for every script,
// with its dictionaries for the words of Thai, Lao, Khmer, Myanmar and CJK
// text. Made once per thread, as making one reads the rules anew.
UBreakIterator* lineIterator() {
  struct Close {
    void operator()(UBreakIterator* b) const { ubrk_close(b); }
  };
  thread_local std::unique_ptr<UBreakIterator, Close> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
    return std::unique_ptr<UBreakIterator, Close>(U_SUCCESS(status) ? b : nullptr);
  }();
  return it.get();
}

// Whether NFC leaves `text` as it is, found without normalizing it: every
// character from U+0300 on is a starter (combining class 0) without a
// canonical decomposition that composes with none before it. Below U+0300
// no character is a combining mark or composes with the one before it, and
// each composes back from its decomposition. Most text beyond Latin (CJK,
// Cyrillic, typographic quotes) passes, at a fraction of a normalization.
bool staysInNFC(std::u32string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (cp < 0x300) continue;
    ucs4_t parts[UC_DECOMPOSITION_MAX_LENGTH];
    if (uc_combining_class(cp) != 0 || uc_canonical_decomposition(cp, parts) >= 0) return false;
    if (i > 0 && uc_composition(text[i - 1], cp) != 0) return false;
  }
  return true;
}

}  // namespace

std::u32string normalizeNFC(std::u32string_view text) {
  if (staysInNFC(text)) return std::u32string(text);
  std::size_t length = 0;
  uint32_t* out = u32_normalize(UNINORM_NFC, units(text), text.size(), nullptr, &length);
  if (out == nullptr) return std::u32string(text);
  std::u32string result(reinterpret_cast<const char32_t*>(out), length);
  std::free(out);
  return result;
}

std::vector<std::uint8_t> bidiLevels(std::u32string_view text, bool rtl) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  FriBidiParType dir = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  std::vector<std::uint8_t> result(text.size(), rtl ? 1 : 0);
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) ==
      0) {
    return result;
  }
  for (std::size_t i = 0; i < text.size(); ++i) result[i] = levels[i];
  return result;
}

int strongDirection(char32_t cp) {
  const FriBidiCharType type = fribidi_get_bidi_type(cp);
  if (!FRIBIDI_IS_STRONG(type) || !FRIBIDI_IS_LETTER(type)) return 0;
  return FRIBIDI_IS_RTL(type) ? -1 : 1;
}

std::vector<bool> lineBreaksBefore(std::u32string_view text) {
  std::vector<bool> breaks(text.size());
  UBreakIterator* it = lineIterator();
  if (it == nullptr || text.empty()) return breaks;
  // ICU counts in UTF-16 units; `of` maps each unit back to its character.
  std::u16string units;
  std::vector<std::uint32_t> of;
  units.reserve(text.size());
  of.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp =
        text[i] <= 0x10FFFF && (text[i] < 0xD800 || text[i] > 0xDFFF) ? text[i] : 0xFFFD;
    if (cp > 0xFFFF) {
      units += static_cast<char16_t>(U16_LEAD(cp));
      units += static_cast<char16_t>(U16_TRAIL(cp));
      of.push_back(static_cast<std::uint32_t>(i));
    } else {
      units += static_cast<char16_t>(cp);
    }
    of.push_back(static_cast<std::uint32_t>(i));
  }
  UErrorCode status = U_ZERO_ERROR;
  ubrk_setText(it, units.data(), static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return breaks;
  for (int32_t at = ubrk_following(it, 0);
       at != UBRK_DONE && at < static_cast<int32_t>(units.size()); at = ubrk_next(it)) {
    breaks[of[static_cast<std::size_t>(at)]] = true;
  }
  return breaks;
}

bool isCombiningMark(char32_t cp) {
  return cp >= 0x0300 && uc_is_general_category(cp, UC_CATEGORY_M);
}

bool isLetter(char32_t cp) {
  return uc_is_general_category(cp, UC_CATEGORY_L) || uc_is_general_category(cp, UC_CATEGORY_M);
}

}  // namespace murmuro
