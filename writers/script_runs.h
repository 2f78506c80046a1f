// Text cut where the kind of script changes, as word processors keep their
// fonts and formatting: right-to-left scripts (Hebrew, Arabic), complex
// left-to-right ones (the Indic and South-East Asian scripts), East Asian
// ones (Han, kana, Hangul), and the rest. The Word and RTF writers give the
// complex and East Asian stretches their own font, bold, italic, size,
// direction and language; the rest keeps the document's own formatting.
//
// Pure functions over constant tables, but for the user's locale, read
// once; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace murmuro {

enum class ScriptKind {
  kOther,        // Latin, Greek, Cyrillic and the rest: the document's own font
  kComplex,      // a complex script written left to right
  kRightToLeft,  // a complex script written right to left
  kEastAsian,
};

// A stretch of text of one kind, with the face that sets its script and the
// language tag the script implies (nullptr for kOther).
struct ScriptRun {
  std::string_view text;
  ScriptKind kind = ScriptKind::kOther;
  const char* face = nullptr;  // "Noto Sans Hebrew"
  const char* lang = nullptr;  // "he-IL"
};

// The forms Han characters are drawn in, as the fonts of a region draw
// them.
enum class HanForms { kUnknown, kSimplified, kTraditional, kJapanese, kKorean };

// The forms a reader in `locale` expects ("zh_TW.UTF-8", "zh-Hant", "ja-JP"):
// traditional Chinese for Taiwan, Hong Kong and Macao, the Hant script and
// Cantonese (unless written Hans), simplified for the rest of Chinese,
// Japanese, Korean; kUnknown for other languages.
HanForms hanFormsOfLocale(std::string_view locale);

// hanFormsOfLocale of the user's locale (see userLocale), read once per
// process.
HanForms userHanForms();

// The forms Han alone takes in a paragraph of `runs`, as eastAsianFaces
// gives them: those of its first kana or Hangul, else `user`. Given to
// scriptRuns for each run of the paragraph, so that a run of Han alone
// ("**東京**の大学") takes them in Word and RTF as in the PDF.
HanForms paragraphHanForms(const std::vector<Run>& runs, HanForms user = userHanForms());

// `text` (UTF-8) cut into stretches where the script changes. Spaces,
// digits and punctuation stay with the stretch they are in. Text of kOther
// alone (most text) is one stretch. An East Asian stretch is Japanese with
// kana, Korean with Hangul; Han alone takes the forms `user` reads, else
// traditional Chinese where more of its characters are written only in
// traditional Chinese than only in simplified, else simplified.
std::vector<ScriptRun> scriptRuns(std::string_view text, HanForms user = userHanForms());

// The CJK face of each character of `paragraph`, nullptr outside East Asian
// text. A stretch of East Asian text, with the spaces, digits and
// punctuation inside it, runs to a letter of another script; it is set in
// the Korean face where it has Hangul, the Japanese one where it has kana
// (split where the one follows the other). A stretch of Han alone takes the
// forms of the paragraph's kana or Hangul, else those `user` reads, else
// traditional Chinese where more of its characters are written only in
// traditional Chinese than only in simplified, else simplified.
std::vector<const char*> eastAsianFaces(std::u32string_view paragraph, HanForms user);

// The face that sets the script of the first letter of `text` that has a
// face of its own in a word processor's sense (see ScriptRun::face), for the
// whole of `text`: `eastAsian` for East Asian text; Arabic with letters only
// Urdu has is set in Nastaliq. nullptr when none has.
const char* preferredFace(std::u32string_view text, const char* eastAsian);

// Whether the paragraph of `runs` runs right to left: its first letter of
// a strong direction is Hebrew, Arabic or another right-to-left script
// (UAX #9 rules P2 and P3).
bool rightToLeftParagraph(const std::vector<Run>& runs);

}  // namespace murmuro
