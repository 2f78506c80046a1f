// The subset of a CFF font read back by FreeType, the rasteriser behind
// pdftoppm: the glyphs kept draw exactly as in the whole font, so every
// subroutine they call was kept, or inlined.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/cff_subset.h"
#include "tests/fonts/font_files.h"
#include "tests/fonts/outlines.h"

namespace murmuro {
namespace {

using test::outline;

constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Cut both ways: glyph ids kept in an OpenType file, and renumbered in a bare
// CFF drawn without subroutines, where a reader finds each glyph by its
// original id as CID (FreeType takes a CID for the glyph index of a bare
// CID-keyed CFF).
TEST(CffSubsetOutlines, KeptGlyphsDrawAsInTheWholeFont) {
  const std::string file = test::readFile(kCollection);
  ASSERT_FALSE(file.empty()) << kCollection;
  const unsigned faceIndex = 2;
  std::vector<std::uint16_t> glyphs;
  for (unsigned g = 1; g < 65535; g += 61) glyphs.push_back(static_cast<std::uint16_t>(g));
  const FontTables face = test::collectionFace(file, faceIndex);
  const struct {
    const char* name;
    std::string program;
    bool idsKept;
  } cases[] = {{"ids kept", subsetCff(face, glyphs), true},
               {"renumbered", renumberedCffTable(face.at("CFF "), glyphs), false}};

  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face whole = test::memoryFace(library, file, faceIndex);
  ASSERT_NE(whole, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.program.empty());
    FT_Face sub = test::memoryFace(library, c.program);
    ASSERT_NE(sub, nullptr);
    std::size_t drawn = 0;
    for (std::uint16_t g : glyphs) {
      const std::vector<long> want = outline(whole, g);
      EXPECT_EQ(outline(sub, g), want) << "glyph " << g;
      drawn += want.size() > 1 ? 1 : 0;
    }
    EXPECT_GT(drawn, glyphs.size() * 9 / 10);
    if (c.idsKept) {
      EXPECT_EQ(sub->num_glyphs, glyphs.back() + 1);
      // A glyph left out draws nothing.
      EXPECT_FALSE(outline(whole, 2).empty());
      EXPECT_TRUE(outline(sub, 2).empty());
    }
    FT_Done_Face(sub);
  }
  FT_Done_Face(whole);
  FT_Done_FreeType(library);
}

// The small name-keyed font, cut for glyph 1: its outline is drawn from the
// subroutines it calls through its hint mask, locally and globally.
TEST(CffSubsetOutlines, NameKeyedFontDrawsAsBefore) {
  const std::string font = test::namedCffFont();
  const std::string cut = subsetCffTable(font, {1});
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face whole = test::memoryFace(library, font);
  FT_Face sub = test::memoryFace(library, cut);
  ASSERT_TRUE(whole != nullptr && sub != nullptr);
  const std::vector<long> want = outline(whole, 1);
  EXPECT_GT(want.size(), 3u);
  EXPECT_EQ(outline(sub, 1), want);
  EXPECT_EQ(sub->num_glyphs, 2);
  FT_Done_Face(sub);
  FT_Done_Face(whole);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace murmuro
