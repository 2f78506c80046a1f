#include "fonts/font_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/fonts/outlines.h"

namespace murmuro {
namespace {

// What one document asks of its font source: the faces of a text in several
// scripts, its shaped glyphs and the subsets of the faces, written out.
std::string drawWithOwnSource() {
  const std::u32string text = U"Grüße, 東京の会议 회의 नमस्ते";
  FontSource fonts;
  std::string out;
  std::vector<std::vector<std::uint16_t>> used;
  for (char32_t cp : text) {
    const int face = fonts.faceFor(cp, cp % 2 == 0);
    if (face < 0) continue;
    if (used.size() <= static_cast<std::size_t>(face)) used.resize(face + 1, {0});
    for (const ShapedGlyph& g : fonts.shape(face, std::u32string(1, cp), false)) {
      used[face].push_back(g.id);
      out += std::to_string(face) + ":" + std::to_string(g.id) + ":" +
             std::to_string(fonts.advance(face, g.id)) + " ";
    }
  }
  for (std::size_t face = 0; face < used.size(); ++face) {
    out += fonts.metrics(static_cast<int>(face)).postScriptName;
    const FontSubset sub = fonts.subset(static_cast<int>(face), used[face]);
    out += sub.program;
    for (std::uint16_t g : sub.glyphOfCid) out += std::to_string(g) + ",";
  }
  return out;
}

// The kB of font files resident in this process's mappings.
long residentFontFilesKiB() {
  std::ifstream smaps("/proc/self/smaps");
  long kib = 0;
  bool font = false;
  for (std::string line; std::getline(smaps, line);) {
    if (line.starts_with("Rss:")) {
      if (font) kib += std::stol(line.substr(4));
    } else if (std::isxdigit(static_cast<unsigned char>(line[0])) &&
               line.find('-') < line.find(' ')) {  // a mapping's first line, its file last
      font = line.ends_with(".ttf") || line.ends_with(".otf") || line.ends_with(".ttc");
    }
  }
  return kib;
}

// The pages of the font files read go back to the system between exports,
// and are read again, alike, by the next documents, also by documents being
// made while they go. (First in this file: FreeType maps font files too.)
TEST(FontSource, FontFilePagesGoBackAndAreReadAgainAlike) {
  const std::string alone = drawWithOwnSource();
  EXPECT_GT(residentFontFilesKiB(), 0);
  releaseFontMemory();
  EXPECT_EQ(residentFontFilesKiB(), 0);
  std::atomic<bool> done{false};
  std::thread releasing([&] {
    while (!done) releaseFontMemory();
  });
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::string& s : seen) threads.emplace_back([&s] { s = drawWithOwnSource(); });
  for (std::thread& t : threads) t.join();
  done = true;
  releasing.join();
  for (const std::string& s : seen) EXPECT_EQ(s, alone);
}

// Font sources share the faces they load with every other one in the
// process; many at work on many threads at once see what one sees alone.
TEST(FontSource, SourcesOnManyThreadsSeeWhatOneSeesAlone) {
  const std::string alone = drawWithOwnSource();
  ASSERT_NE(alone.find("CJK"), std::string::npos);  // the test's fonts are installed
  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  for (std::string& s : seen) threads.emplace_back([&s] { s = drawWithOwnSource(); });
  for (std::thread& t : threads) t.join();
  for (const std::string& s : seen) EXPECT_EQ(s, alone);
}

// The installed face whose PostScript name is `name`, opened by FreeType.
FT_Face openInstalled(FT_Library library, const std::string& name) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* fields = FcObjectSetBuild(FC_FILE, FC_INDEX, nullptr);
  FcFontSet* found = FcFontList(nullptr, pattern, fields);
  FT_Face face = nullptr;
  FcChar8* file = nullptr;
  int index = 0;
  if (found != nullptr && found->nfont > 0 &&
      FcPatternGetString(found->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(found->fonts[0], FC_INDEX, 0, &index);
    if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0)
      face = nullptr;
  }
  if (found != nullptr) FcFontSetDestroy(found);
  FcObjectSetDestroy(fields);
  FcPatternDestroy(pattern);
  return face;
}

// A subset holds only the glyphs used, renumbered, so that a few characters
// of a CJK face make a few kilobytes; a PDF reader still finds each glyph by
// its original id, the CID the file's text draws with: TrueType outlines
// through the CID-to-glyph map, a bare CFF through its charset.
TEST(FontSource, SubsetsAreSmallAndFindEachGlyphByItsOriginalId) {
  FontSource fonts;
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const auto& [text, cff] : std::vector<std::pair<std::u32string, bool>>{
           {U"会议推迟到星期四", true}, {U"Встречаперенесена", false}}) {
    const int face = fonts.faceFor(text[0], false);
    ASSERT_GE(face, 0);
    const FaceMetrics m = fonts.metrics(face);
    EXPECT_EQ(m.cff, cff) << m.postScriptName;
    std::vector<std::uint16_t> ids;
    for (const ShapedGlyph& g : fonts.shape(face, text, false)) ids.push_back(g.id);
    const FontSubset sub = fonts.subset(face, ids);
    EXPECT_LT(sub.program.size(), 20000u) << m.postScriptName;
    EXPECT_EQ(sub.glyphOfCid.empty(), cff) << m.postScriptName;

    FT_Face whole = openInstalled(library, m.postScriptName);
    ASSERT_NE(whole, nullptr) << m.postScriptName;
    FT_Face cut = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(sub.program.data()),
                                 static_cast<FT_Long>(sub.program.size()), 0, &cut),
              0);
    // As PDF readers look a CID up: in a bare CFF FreeType takes the index
    // for a CID, in TrueType through the map.
    EXPECT_EQ(sub.bareCff, cff) << m.postScriptName;
    for (std::uint16_t id : std::set<std::uint16_t>(ids.begin(), ids.end())) {
      const unsigned glyph = cff ? id : id < sub.glyphOfCid.size() ? sub.glyphOfCid[id] : 0;
      const std::vector<long> want = test::outline(whole, id);
      EXPECT_GT(want.size(), 3u);
      EXPECT_EQ(test::outline(cut, glyph), want) << m.postScriptName << " glyph " << id;
    }
    FT_Done_Face(cut);
    FT_Done_Face(whole);
  }
  FT_Done_FreeType(library);
}

// The check that passes over damaged font files must never pass over a
// healthy one: every installed family, regular and bold, is loaded and kept,
// also when sources on several threads load and judge faces at once.
TEST(FontSource, NoInstalledFontIsJudgedDamaged) {
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
  FcPattern* any = FcPatternCreate();
  FcFontSet* all = FcFontList(nullptr, any, wanted);
  std::set<std::string> families;
  for (int i = 0; all != nullptr && i < all->nfont; ++i) {
    FcChar8* family = nullptr;
    FcChar8* format = nullptr;
    if (FcPatternGetString(all->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(all->fonts[i], FC_FONTFORMAT, 0, &format) == FcResultMatch &&
        (std::string(reinterpret_cast<char*>(format)) == "TrueType" ||
         std::string(reinterpret_cast<char*>(format)) == "CFF")) {
      families.insert(reinterpret_cast<char*>(family));
    }
  }
  if (all != nullptr) FcFontSetDestroy(all);
  FcPatternDestroy(any);
  FcObjectSetDestroy(wanted);
  ASSERT_GT(families.size(), 100u);  // Noto and DejaVu are installed
  const std::vector<std::string> names(families.begin(), families.end());
  constexpr std::size_t kThreads = 6;
  std::vector<std::vector<std::string>> failed(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FontSource fonts;
      for (std::size_t i = t; i < names.size(); i += kThreads) {
        for (bool bold : {false, true}) {
          if (fonts.faceNamed(names[i].c_str(), bold) < 0)
            failed[t].push_back(names[i] + (bold ? " bold" : ""));
        }
      }
      for (const std::string& file : fonts.damagedFonts()) failed[t].push_back(file);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::vector<std::string>& f : failed) EXPECT_EQ(f, std::vector<std::string>{});
}

}  // namespace
}  // namespace murmuro
