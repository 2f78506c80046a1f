/*
 * Checks how East Asian text is matched to letterforms. A locale name becomes a HanForms
 * preference, which is then passed with the text to eastAsianFaces, giving a face per character,
 * and to scriptRuns, giving stretches with a face and a language tag. The expectations share one
 * order of evidence: kana or Hangul in the text outweighs the user's forms, and those outweigh
 * characters that belong to one Chinese form.
 */
#include "writers/script_runs.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace murmuro {
namespace {

// A script subtag outweighs the region: zh-HK is Traditional, yet zh-Hans-HK is Simplified. With
// neither, zh falls to Simplified and yue to Traditional. The language must match whole, so zhx is
// unknown.
TEST(ScriptRuns, HanFormsOfLocale) {
  const struct {
    const char* locale;
    HanForms want;
  } cases[] = {
      {"zh_TW.UTF-8", HanForms::kTraditional},
      {"zh-HK", HanForms::kTraditional},
      {"zh_MO", HanForms::kTraditional},
      {"zh-Hant", HanForms::kTraditional},
      {"yue_HK.UTF-8", HanForms::kTraditional},
      {"yue", HanForms::kTraditional},
      {"yue-Hans-CN", HanForms::kSimplified},
      {"zh_CN.UTF-8", HanForms::kSimplified},
      {"zh-SG", HanForms::kSimplified},
      {"zh-Hans-HK", HanForms::kSimplified},
      {"zh", HanForms::kSimplified},
      {"ja_JP.eucJP", HanForms::kJapanese},
      {"ko-KR", HanForms::kKorean},
      {"en_US.UTF-8", HanForms::kUnknown},
      {"C.UTF-8", HanForms::kUnknown},
      {"", HanForms::kUnknown},
      {"zhx", HanForms::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hanFormsOfLocale(c.locale), c.want) << c.locale;
  }
}

// The faces of a paragraph's characters, a letter per character: J, K, S,
// T for the CJK faces, "." outside East Asian text.
std::string facesOf(const char* paragraph, HanForms user) {
  std::string out;
  for (const char* face : eastAsianFaces(toCodePoints(paragraph), user)) {
    // The CJK face names end in a two-letter region, so the last letter but one tells them apart:
    // "Noto Sans CJK JP" has 16 characters and index 14 is J. The null test must come first, as a
    // std::string cannot be built from a null pointer.
    out += face == nullptr ? '.' : face[std::string(face).size() - 2];
  }
  return out;
}

TEST(ScriptRuns, EastAsianFacesByTextThenLocaleThenCharacters) {
  const struct {
    const char* name;
    const char* text;
    HanForms user;
    // Spaces count too: in "東京 Tokyo の大学" the space after the Han shares its face, which gives
    // three J, six dots for "Tokyo " and three J.
    const char* want;
  } cases[] = {
      {"kana", "会議は木曜日", HanForms::kSimplified, "JJJJJJ"},
      {"Hangul, with Hanja", "會議는 목요일", HanForms::kJapanese, "KKKKKKK"},
      {"Han alone: the user's locale", "星期四", HanForms::kTraditional, "TTT"},
      {"Han alone, another locale", "星期四", HanForms::kJapanese, "JJJ"},
      {"simplified-only characters", "会议推迟", HanForms::kUnknown, "SSSS"},
      {"traditional-only characters", "會議推遲", HanForms::kUnknown, "TTTT"},
      {"characters both forms write", "星期四", HanForms::kUnknown, "SSS"},
      {"the locale before the characters", "会议推迟", HanForms::kTraditional, "TTTT"},
      // Han between the two goes with the ending after it.
      {"Japanese, then Korean", "日本の文。한국", HanForms::kUnknown, "JJJKKKK"},
      {"Korean, then Japanese", "한국 日本の", HanForms::kUnknown, "KKJJJJ"},
      {"Latin ends a stretch; the paragraph's kana decide Han alone", "東京 Tokyo の大学",
       HanForms::kSimplified, "JJJ......JJJ"},
      {"two Chinese stretches, each by its characters", "國語 and 国语", HanForms::kUnknown,
       "TTT....SS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(facesOf(c.text, c.user), c.want) << c.name;
  }
}

// The Word and RTF writers' stretches name the same forms as the PDF's faces.
TEST(ScriptRuns, EastAsianStretchesTakeTheirForms) {
  const struct {
    const char* text;
    HanForms user;
    const char* face;
    const char* lang;
  } cases[] = {
      {"会议推迟", HanForms::kUnknown, "Noto Sans CJK SC", "zh-CN"},
      {"會議推遲", HanForms::kUnknown, "Noto Sans CJK TC", "zh-TW"},
      {"星期四", HanForms::kUnknown, "Noto Sans CJK SC", "zh-CN"},
      {"星期四", HanForms::kTraditional, "Noto Sans CJK TC", "zh-TW"},
      {"会议推迟", HanForms::kJapanese, "Noto Sans CJK JP", "ja-JP"},
      {"東京と", HanForms::kTraditional, "Noto Sans CJK JP", "ja-JP"},
      {"會議는", HanForms::kSimplified, "Noto Sans CJK KR", "ko-KR"},
      // Half-width kana and Hangul are kana and Hangul too.
      {"ｶｲｷﾞ", HanForms::kTraditional, "Noto Sans CJK JP", "ja-JP"},
      {"\uFFA1\uFFC2", HanForms::kSimplified, "Noto Sans CJK KR", "ko-KR"},
  };
  for (const auto& c : cases) {
    const std::vector<ScriptRun> runs = scriptRuns(c.text, c.user);
    // This has to stop the test on a wrong count, because runs[0] below must exist.
    ASSERT_EQ(runs.size(), 1u) << c.text;
    EXPECT_STREQ(runs[0].face, c.face) << c.text;
    EXPECT_STREQ(runs[0].lang, c.lang) << c.text;
  }
}

}  // namespace
}  // namespace murmuro
