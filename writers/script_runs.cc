#include "writers/script_runs.h"

#include <algorithm>

#include "base/user_locale.h"
#include "base/utf8.h"
#include "base/word_bytes.h"
#include "fonts/unicode_text.h"
#include "writers/han_variants_tables.h"

namespace murmuro {
namespace {

struct ScriptBlock {
  char32_t first, last;
  ScriptKind kind;
  const char* face;
  const char* lang;
};

// The scripts that need a font and formatting of their own, by block. Han
// alone is Chinese; kana make a stretch Japanese, Hangul Korean (see
// scriptRuns and eastAsianFaces).
constexpr ScriptBlock kScripts[] = {
    {0x0590, 0x05FF, ScriptKind::kRightToLeft, "Noto Sans Hebrew", "he-IL"},
    {0x0600, 0x06FF, ScriptKind::kRightToLeft, "Noto Naskh Arabic", "ar-SA"},
    {0x0700, 0x074F, ScriptKind::kRightToLeft, "Noto Sans Syriac", "syr-SY"},
    {0x0750, 0x077F, ScriptKind::kRightToLeft, "Noto Naskh Arabic", "ar-SA"},
    {0x0780, 0x07BF, ScriptKind::kRightToLeft, "Noto Sans Thaana", "dv-MV"},
    {0x07C0, 0x07FF, ScriptKind::kRightToLeft, "Noto Sans NKo", "nqo-GN"},
    {0x08A0, 0x08FF, ScriptKind::kRightToLeft, "Noto Naskh Arabic", "ar-SA"},
    {0x0900, 0x097F, ScriptKind::kComplex, "Noto Sans Devanagari", "hi-IN"},
    {0x0980, 0x09FF, ScriptKind::kComplex, "Noto Sans Bengali", "bn-IN"},
    {0x0A00, 0x0A7F, ScriptKind::kComplex, "Noto Sans Gurmukhi", "pa-IN"},
    {0x0A80, 0x0AFF, ScriptKind::kComplex, "Noto Sans Gujarati", "gu-IN"},
    {0x0B00, 0x0B7F, ScriptKind::kComplex, "Noto Sans Oriya", "or-IN"},
    {0x0B80, 0x0BFF, ScriptKind::kComplex, "Noto Sans Tamil", "ta-IN"},
    {0x0C00, 0x0C7F, ScriptKind::kComplex, "Noto Sans Telugu", "te-IN"},
    {0x0C80, 0x0CFF, ScriptKind::kComplex, "Noto Sans Kannada", "kn-IN"},
    {0x0D00, 0x0D7F, ScriptKind::kComplex, "Noto Sans Malayalam", "ml-IN"},
    {0x0D80, 0x0DFF, ScriptKind::kComplex, "Noto Sans Sinhala", "si-LK"},
    {0x0E00, 0x0E7F, ScriptKind::kComplex, "Noto Sans Thai", "th-TH"},
    {0x0E80, 0x0EFF, ScriptKind::kComplex, "Noto Sans Lao", "lo-LA"},
    {0x0F00, 0x0FFF, ScriptKind::kComplex, "Noto Serif Tibetan", "bo-CN"},
    {0x1000, 0x109F, ScriptKind::kComplex, "Noto Sans Myanmar", "my-MM"},
    {0x1100, 0x11FF, ScriptKind::kEastAsian, "Noto Sans CJK KR", "ko-KR"},
    {0x1780, 0x17FF, ScriptKind::kComplex, "Noto Sans Khmer", "km-KH"},
    {0x2E80, 0x2FFF, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
    {0x3000, 0x303F, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
    {0x3040, 0x30FF, ScriptKind::kEastAsian, "Noto Sans CJK JP", "ja-JP"},
    {0x3100, 0x312F, ScriptKind::kEastAsian, "Noto Sans CJK TC", "zh-TW"},
    {0x3130, 0x318F, ScriptKind::kEastAsian, "Noto Sans CJK KR", "ko-KR"},
    {0x31F0, 0x31FF, ScriptKind::kEastAsian, "Noto Sans CJK JP", "ja-JP"},
    {0x3400, 0x4DBF, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
    {0x4E00, 0x9FFF, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
    {0xAC00, 0xD7AF, ScriptKind::kEastAsian, "Noto Sans CJK KR", "ko-KR"},
    {0xF900, 0xFAFF, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
    {0xFB1D, 0xFB4F, ScriptKind::kRightToLeft, "Noto Sans Hebrew", "he-IL"},
    {0xFB50, 0xFDFF, ScriptKind::kRightToLeft, "Noto Naskh Arabic", "ar-SA"},
    {0xFE70, 0xFEFF, ScriptKind::kRightToLeft, "Noto Naskh Arabic", "ar-SA"},
    {0xFF00, 0xFFEF, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
    {0x1E900, 0x1E95F, ScriptKind::kRightToLeft, "Noto Sans Adlam", "ff-GN"},
    {0x20000, 0x3FFFF, ScriptKind::kEastAsian, "Noto Sans CJK SC", "zh-CN"},
};

const ScriptBlock* blockOf(char32_t cp) {
  if (cp < 0x0590) return nullptr;
  for (const ScriptBlock& b : kScripts) {
    if (cp >= b.first && cp <= b.last) return &b;
  }
  return nullptr;
}

bool isKana(char32_t cp) {
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x31F0 && cp <= 0x31FF) ||
         (cp >= 0xFF66 && cp <= 0xFF9F);
}

bool isHangul(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x3130 && cp <= 0x318F) ||
         (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xFFA0 && cp <= 0xFFDC);
}

// Japanese for kana, Korean for Hangul, else kUnknown.
HanForms kanaOrHangulOf(char32_t cp) {
  return isKana(cp) ? HanForms::kJapanese : isHangul(cp) ? HanForms::kKorean : HanForms::kUnknown;
}

// Japanese for text whose first kana comes before its first Hangul, Korean
// for the other way round; kUnknown for text with neither.
HanForms kanaOrHangul(std::u32string_view text) {
  for (char32_t cp : text) {
    if (cp < 0x1100) continue;
    if (const HanForms forms = kanaOrHangulOf(cp); forms != HanForms::kUnknown) return forms;
  }
  return HanForms::kUnknown;
}

// What `cp` adds to the lead of traditional Chinese over simplified in Han
// text: 1 for a character only traditional Chinese writes, -1 for one only
// simplified writes, else 0.
int traditionalLeadOf(char32_t cp) {
  if (cp < 0x3400) return 0;
  return static_cast<int>(inRanges(kTraditionalOnlyRanges, kTraditionalOnlyRangesCount, cp)) -
         static_cast<int>(inRanges(kSimplifiedOnlyRanges, kSimplifiedOnlyRangesCount, cp));
}

// The form of Chinese that Han text is written in, by the characters only
// one form uses: traditional where those outnumber the simplified ones.
HanForms formsOfLead(int traditionalLead) {
  return traditionalLead > 0 ? HanForms::kTraditional : HanForms::kSimplified;
}

HanForms writtenForms(std::u32string_view text) {
  int lead = 0;
  for (char32_t cp : text) lead += traditionalLeadOf(cp);
  return formsOfLead(lead);
}

// The face and language tag of East Asian text of `forms`.
struct RegionalFace {
  const char* face;
  const char* lang;
};
RegionalFace regionalFace(HanForms forms) {
  switch (forms) {
    case HanForms::kJapanese:
      return {"Noto Sans CJK JP", "ja-JP"};
    case HanForms::kKorean:
      return {"Noto Sans CJK KR", "ko-KR"};
    case HanForms::kTraditional:
      return {"Noto Sans CJK TC", "zh-TW"};
    default:
      return {"Noto Sans CJK SC", "zh-CN"};
  }
}

// Whether `cp` keeps the stretch it is in: spaces, digits, punctuation and
// symbols of the common blocks, and the joiners and marks that go with
// letters.
bool isNeutral(char32_t cp) { return !isLetter(cp) && blockOf(cp) == nullptr; }

}  // namespace

std::vector<ScriptRun> scriptRuns(std::string_view text, HanForms user) {
  std::vector<ScriptRun> runs;
  const ScriptBlock* current = nullptr;
  bool kana = false, hangul = false;  // within an East Asian stretch
  int traditionalLead = 0;  // its characters only traditional Chinese writes, less simplified
  std::size_t start = 0;
  auto close = [&](std::size_t end) {
    if (end == start) return;
    ScriptRun r{text.substr(start, end - start)};
    if (current != nullptr) {
      r.kind = current->kind;
      r.face = current->face;
      r.lang = current->lang;
      if (current->kind == ScriptKind::kEastAsian) {
        HanForms forms = kana ? HanForms::kJapanese : hangul ? HanForms::kKorean : user;
        if (forms == HanForms::kUnknown) forms = formsOfLead(traditionalLead);
        r.face = regionalFace(forms).face;
        r.lang = regionalFace(forms).lang;
      }
    }
    runs.push_back(r);
    start = end;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t cp = decodeUTF8(text, pos);
    const bool neutral = cp < 0x80 ? !((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') : isNeutral(cp);
    if (neutral) continue;
    const ScriptBlock* b = blockOf(cp);
    const ScriptKind kind = b != nullptr ? b->kind : ScriptKind::kOther;
    const ScriptKind was = current != nullptr ? current->kind : ScriptKind::kOther;
    // East Asian text is one stretch, whichever of its blocks; others
    // change with the script.
    const bool same =
        kind == was && (kind == ScriptKind::kEastAsian || b == current ||
                        (b != nullptr && current != nullptr && b->face == current->face));
    if (!same) {
      close(at);
      current = b;
      kana = hangul = false;
      traditionalLead = 0;
    }
    kana = kana || isKana(cp);
    hangul = hangul || isHangul(cp);
    if (kind == ScriptKind::kEastAsian && user == HanForms::kUnknown)
      traditionalLead += traditionalLeadOf(cp);
  }
  close(text.size());
  if (runs.empty()) runs.push_back(ScriptRun{text});
  return runs;
}

HanForms hanFormsOfLocale(std::string_view locale) {
  // Language, then script or region, up to the encoding or modifier.
  std::vector<std::string> parts(1);
  for (char c : locale.substr(0, locale.find_first_of(".@"))) {
    if (c == '_' || c == '-') {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
  }
  if (parts[0] == "ja") return HanForms::kJapanese;
  if (parts[0] == "ko") return HanForms::kKorean;
  if (parts[0] != "zh" && parts[0] != "yue") return HanForms::kUnknown;
  for (const std::string& p : parts) {
    if (p == "hans") return HanForms::kSimplified;
    if (p == "hant" || p == "tw" || p == "hk" || p == "mo") return HanForms::kTraditional;
  }
  // Cantonese is written in traditional characters but where the script
  // says otherwise (Guangdong's "yue-Hans-CN").
  return parts[0] == "yue" ? HanForms::kTraditional : HanForms::kSimplified;
}

HanForms paragraphHanForms(const std::vector<Run>& runs, HanForms user) {
  for (const Run& r : runs) {
    for (std::size_t pos = 0; pos < r.text.size();) {
      // Kana and Hangul take three bytes, the first of them 0xE1 or more;
      // most text is ASCII, passed over eight bytes at a time.
      if (pos + 8 <= r.text.size() && !anyNonASCII(loadWord(r.text.data() + pos))) {
        pos += 8;
        continue;
      }
      if (static_cast<unsigned char>(r.text[pos]) < 0xE1) {
        ++pos;
        continue;
      }
      if (const HanForms forms = kanaOrHangulOf(decodeUTF8(r.text, pos));
          forms != HanForms::kUnknown) {
        return forms;
      }
    }
  }
  return user;
}

HanForms userHanForms() {
  static const HanForms forms = hanFormsOfLocale(userLocale());
  return forms;
}

std::vector<const char*> eastAsianFaces(std::u32string_view paragraph, HanForms user) {
  std::vector<const char*> faces(paragraph.size(), nullptr);
  const HanForms told = kanaOrHangul(paragraph);
  auto set = [&](std::size_t from, std::size_t to, HanForms forms) {
    if (forms == HanForms::kUnknown) forms = told;
    if (forms == HanForms::kUnknown) forms = user;
    if (forms == HanForms::kUnknown) forms = writtenForms(paragraph.substr(from, to - from));
    std::fill(faces.begin() + static_cast<std::ptrdiff_t>(from),
              faces.begin() + static_cast<std::ptrdiff_t>(to), regionalFace(forms).face);
  };
  const std::size_t n = paragraph.size();
  for (std::size_t i = 0; i < n;) {
    const ScriptBlock* b = blockOf(paragraph[i]);
    if (b == nullptr || b->kind != ScriptKind::kEastAsian) {
      ++i;
      continue;
    }
    // A stretch runs to the next letter of another script. Where Japanese
    // and Korean meet inside it, the Han characters between go with the
    // kana or Hangul after them, as a stem with its ending.
    std::size_t from = i, kindEnd = i;
    HanForms kind = HanForms::kUnknown;
    for (; i < n; ++i) {
      const char32_t cp = paragraph[i];
      const ScriptBlock* e = blockOf(cp);
      if (e != nullptr ? e->kind != ScriptKind::kEastAsian : isLetter(cp)) break;
      const HanForms here = kanaOrHangulOf(cp);
      if (here == HanForms::kUnknown) continue;
      if (kind != HanForms::kUnknown && here != kind) {
        set(from, kindEnd, kind);
        from = kindEnd;
      }
      kind = here;
      kindEnd = i + 1;
    }
    set(from, i, kind);
  }
  return faces;
}

const char* preferredFace(std::u32string_view text, const char* eastAsian) {
  const ScriptBlock* first = nullptr;
  for (char32_t cp : text) {
    const ScriptBlock* b = blockOf(cp);
    if (b == nullptr) continue;
    if (first == nullptr) first = b;
    if (first->kind == ScriptKind::kEastAsian) return eastAsian;
    if (first->face != std::string_view("Noto Naskh Arabic")) return first->face;
    // ٹ ڈ ڑ ں ہ ے: letters of Urdu that Arabic and Persian do not use.
    if (cp == 0x0679 || cp == 0x0688 || cp == 0x0691 || cp == 0x06BA || cp == 0x06C1 ||
        cp == 0x06D2)
      return "Noto Nastaliq Urdu";
  }
  return first != nullptr ? first->face : nullptr;
}

bool rightToLeftParagraph(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    std::size_t pos = 0;
    while (pos < run.text.size()) {
      const auto b = static_cast<unsigned char>(run.text[pos]);
      if (b < 0x80) {
        if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return false;
        ++pos;
        continue;
      }
      if (const int d = strongDirection(decodeUTF8(run.text, pos))) return d < 0;
    }
  }
  return false;
}

}  // namespace murmuro
