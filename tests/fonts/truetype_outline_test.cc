// The renumbered subset of a TrueType font read back by FreeType, the
// rasteriser behind pdftoppm: each glyph kept, found through the CID-to-glyph
// map by its original id, draws exactly as in the whole font, composite
// glyphs through their renumbered components.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/truetype_subset.h"
#include "tests/fonts/font_files.h"
#include "tests/fonts/outlines.h"

namespace murmuro {
namespace {

using test::outline;

constexpr const char* kFont = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

TEST(TrueTypeSubsetOutlines, KeptGlyphsDrawAsInTheWholeFont) {
  const std::string file = test::readFile(kFont);
  ASSERT_FALSE(file.empty()) << kFont;
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face whole = test::memoryFace(library, file);
  ASSERT_NE(whole, nullptr);
  std::vector<std::uint16_t> glyphs;
  for (unsigned g = 1; g < static_cast<unsigned>(whole->num_glyphs); g += 13)
    glyphs.push_back(static_cast<std::uint16_t>(g));
  const FontSubset cut = subsetTrueType(test::tablesOf(file), glyphs);
  ASSERT_FALSE(cut.program.empty());
  FT_Face sub = test::memoryFace(library, cut.program);
  ASSERT_NE(sub, nullptr);
  EXPECT_LT(sub->num_glyphs, whole->num_glyphs / 5);
  std::size_t drawn = 0;
  for (std::uint16_t g : glyphs) {
    const std::vector<long> want = outline(whole, g);
    const FT_Pos advance = whole->glyph->metrics.horiAdvance;
    ASSERT_LT(g, cut.glyphOfCid.size());
    EXPECT_EQ(outline(sub, cut.glyphOfCid[g]), want) << "glyph " << g;
    EXPECT_EQ(sub->glyph->metrics.horiAdvance, advance) << "glyph " << g;
    drawn += want.size() > 1 ? 1 : 0;
  }
  EXPECT_GT(drawn, glyphs.size() * 9 / 10);
  FT_Done_Face(sub);
  FT_Done_Face(whole);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace murmuro
