#include "fonts/unicode_text.h"

#include <gtest/gtest.h>
#include <uninorm.h>

#include <cstdlib>
#include <string>

namespace murmuro {
namespace {

std::u32string referenceNFC(const std::u32string& text) {
  std::size_t length = 0;
  uint32_t* out = u32_normalize(UNINORM_NFC, reinterpret_cast<const uint32_t*>(text.data()),
                                text.size(), nullptr, &length);
  std::u32string result(reinterpret_cast<const char32_t*>(out), length);
  std::free(out);
  return result;
}

// NFC as libunistring makes it, for every character up to the last with a
// canonical decomposition: alone, after a letter and a mark, and every
// decomposition's parts in order and reversed, so every pair that composes
// is met.
TEST(UnicodeText, NormalizationIsLibunistringsForEveryCharacterAndPair) {
  int checked = 0;
  for (char32_t cp = 0; cp < 0x30000; ++cp) {
    if (cp >= 0xD800 && cp < 0xE000) continue;
    const std::u32string texts[] = {std::u32string(1, cp), std::u32string{U'e', cp, U'\u4E00'},
                                    std::u32string{cp, U'\u0301'}};
    for (const std::u32string& t : texts) {
      ASSERT_EQ(normalizeNFC(t), referenceNFC(t)) << std::hex << static_cast<unsigned>(cp);
    }
    ucs4_t parts[UC_DECOMPOSITION_MAX_LENGTH];
    if (uc_canonical_decomposition(cp, parts) == 2) {
      for (const std::u32string& t :
           {std::u32string{parts[0], parts[1]}, std::u32string{parts[1], parts[0]},
            std::u32string{cp, parts[1]}}) {
        ASSERT_EQ(normalizeNFC(t), referenceNFC(t)) << std::hex << static_cast<unsigned>(cp);
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);  // Hangul syllables among them
}

}  // namespace
}  // namespace murmuro
