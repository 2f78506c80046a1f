#include "fonts/unicode_text.h"

#include <fribidi.h>
#include <thai/thbrk.h>
#include <thai/thwbrk.h>
#include <unictype.h>
#include <unilbrk.h>
#include <uninorm.h>

#include <cstdlib>
#include <memory>

namespace murmuro {
namespace {

const uint32_t* units(std::u32string_view s) { return reinterpret_cast<const uint32_t*>(s.data()); }

bool isThai(char32_t cp) { return cp >= 0x0E00 && cp <= 0x0E7F; }

// Thai is written without spaces between words; the dictionary of libthai
// finds the word boundaries that the generic rules cannot.
void addThaiBreaks(std::u32string_view text, std::vector<bool>& breaks) {
  struct Free {
    void operator()(ThBrk* b) const { th_brk_delete(b); }
  };
  thread_local std::unique_ptr<ThBrk, Free> dict(th_brk_new(nullptr));
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isThai(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isThai(text[end])) ++end;
    for (std::size_t k = i + 1; k < end; ++k) breaks[k] = false;
    if (dict) {
      std::wstring run(text.begin() + i, text.begin() + end);
      std::vector<int> pos(run.size() + 1);
      const int n = th_brk_wc_find_breaks(dict.get(), run.c_str(), pos.data(), pos.size());
      for (int k = 0; k < n; ++k) {
        if (pos[k] > 0 && i + pos[k] < end) breaks[i + pos[k]] = true;
      }
    }
    i = end;
  }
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

std::vector<std::uint8_t> bidiLevels(std::u32string_view text) {
  const auto n = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
  fribidi_get_bidi_types(chars, n, types.data());
  fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
  FriBidiParType dir = FRIBIDI_PAR_LTR;
  std::vector<std::uint8_t> result(text.size(), 0);
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &dir, levels.data()) ==
      0) {
    return result;
  }
  for (std::size_t i = 0; i < text.size(); ++i) result[i] = levels[i];
  return result;
}

std::vector<bool> lineBreaksBefore(std::u32string_view text) {
  std::vector<char> p(text.size());
  u32_possible_linebreaks(units(text), text.size(), "UTF-8", p.data());
  std::vector<bool> breaks(text.size());
  bool thai = false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    breaks[i] = p[i] == UC_BREAK_POSSIBLE;
    thai = thai || isThai(text[i]);
  }
  if (thai || (!text.empty() && isThai(text[0]))) addThaiBreaks(text, breaks);
  if (!breaks.empty()) breaks[0] = false;
  return breaks;
}

bool isCombiningMark(char32_t cp) {
  return cp >= 0x0300 && uc_is_general_category(cp, UC_CATEGORY_M);
}

bool isLetter(char32_t cp) {
  return uc_is_general_category(cp, UC_CATEGORY_L) || uc_is_general_category(cp, UC_CATEGORY_M);
}

}  // namespace murmuro
