#include "export/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/utf8.h"
#include "tests/support/temp_dir.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(SafeFileName, Table) {
  struct Case {
    std::string in, want;
  };
  // The control-character row splits its literal after \x01 because a hex escape takes in the hex
  // digits that follow, so "be" would become part of it. The last "nul" row needs the invisible
  // characters and the blank gone before the reserved-name check.
  const std::vector<Case> cases = {
      {"2025-03-04 0915 Fieldy - Q3: plan / budget?", "2025-03-04 0915 Fieldy - Q3 plan budget"},
      {"a<b>c:d\"e/f\\g|h?i*j", "a b c d e f g h i j"},
      {"tab\tnew\nline\x01"
       "bell\x7f",
       "tab new line bell\x7f"},
      {"  spaced   out  ", "spaced out"},
      {"Ends with dots... . ", "Ends with dots"},
      {"", "summary"},
      {" ./\\. ", "summary"},
      {"nul", "_nul"},
      {"NuL", "_NuL"},
      {"com1", "_com1"},
      {"LPT9", "_LPT9"},
      {"nul.notes", "_nul.notes"},
      {"null", "null"},
      {"Nul notes", "Nul notes"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"Caf\u00e9 \u6771\u4eac \U0001F600 notes", "Caf\u00e9 \u6771\u4eac \U0001F600 notes"},
      {"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627",
       "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627"},
      {"no\u00a0break\u2003em", "no break em"},
      // Direction controls and invisible characters would make a name show
      // other than it is ("invoice\u202Etxt.exe" shows as "invoiceexe.txt").
      {"invoice\u202Etxt.exe", "invoicetxt.exe"},
      {"\u200Fa\u200Eb\u202Ac\u202Bd\u202Ce\u202Df\u2066g\u2067h\u2068i\u2069j\u061Ck",
       "abcdefghijk"},
      {"zero\u200Bwidth\u2060joiner\uFEFFbom soft\u00ADhyphen", "zerowidthjoinerbom softhyphen"},
      {"\u202E\u200B nul", "_nul"},
      {"keeps\u200Cjoiners \U0001F469\u200D\U0001F4BB",
       "keeps\u200Cjoiners \U0001F469\u200D\U0001F4BB"},
  };
  for (const Case& c : cases) EXPECT_EQ(safeFileName(c.in), c.want) << "input: " << c.in;
}

TEST(SafeFileName, LongNamesAreCutByCharacters) {
  EXPECT_EQ(safeFileName(std::string(10000, 'x')), std::string(90, 'x'));
  // The cut lands on "." and " ", which go too.
  EXPECT_EQ(safeFileName(std::string(88, 'a') + " . tail"), std::string(88, 'a'));
  // Whole characters only: 200 emoji keep as many as fit in 240 bytes.
  std::string emoji;
  for (int i = 0; i < 200; ++i) emoji += "\U0001F600";
  std::u32string kept = toCodePoints(safeFileName(emoji));
  EXPECT_EQ(kept, std::u32string(60, U'\U0001F600'));  // 240 bytes
  // 90 CJK characters are 270 bytes: cut to 80 and still saved on disk.
  std::string cjk;
  for (int i = 0; i < 95; ++i) cjk += "\u6771";
  const std::string name = safeFileName(cjk);
  EXPECT_EQ(toCodePoints(name).size(), 80u);
  TempDir dir;
  TakenSet taken;
  // The number and extension come after the cut: 240 bytes plus 7 for " (9999)" and 5 for ".docx"
  // make 252, within the usual 255-byte limit on a file name.
  Result<fs::path> p = uniquePath(dir.path(), name + " (9999)", ".docx", taken);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE(writeNewFile(*p, "x").ok());
}

TEST(UniquePath, NumbersAroundExistingAndTakenNames) {
  TempDir dir;
  TakenSet taken;
  auto name = [&](std::string_view base, std::string_view ext) {
    Result<fs::path> p = uniquePath(dir.path(), base, ext, taken);
    EXPECT_TRUE(p.ok()) << p.error().text();
    return p.ok() ? pathToUTF8(p->filename()) : "";
  };
  EXPECT_EQ(name("Notes", ".docx"), "Notes.docx");
  EXPECT_EQ(name("Notes", ".pdf"), "Notes.pdf");  // another extension is another name
  EXPECT_EQ(name("Notes", ".docx"), "Notes (2).docx");
  EXPECT_EQ(name("NOTES", ".DOCX"), "NOTES (3).DOCX");  // letter case does not make a new name
  // Nor in any other script.
  EXPECT_EQ(name("Café Ωmega", ".md"), "Café Ωmega.md");
  EXPECT_EQ(name("CAFÉ ωMEGA", ".md"), "CAFÉ ωMEGA (2).md");
  EXPECT_EQ(name("Straße", ".md"), "Straße.md");
  EXPECT_EQ(name("STRASSE", ".md"), "STRASSE (2).md");

  // A file on disk takes its name in every letter case, also where the
  // file system would let both be.
  std::ofstream(dir.path() / pathFromUTF8("ÉTÉ.md")) << "already here";
  EXPECT_EQ(name("été", ".md"), "été (2).md");
  std::ofstream(dir.path() / "Plan.md") << "already here";
  fs::create_directory(dir.path() / "Plan (2).md");
  EXPECT_EQ(name("Plan", ".md"), "Plan (3).md");
  EXPECT_EQ(name("Plan", ".md"), "Plan (4).md");
}

}  // namespace
}  // namespace murmuro
