#include "fonts/truetype_subset.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fonts/font_files.h"

namespace murmuro {
namespace {

// Installed by the test setup (fonts-noto-core); the Windows build reads it
// through Wine's drive for the root of the file system.
constexpr const char* kFont = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

// The glyph's bytes through loca (long offsets when head says so).
std::string glyph(const FontTables& t, unsigned g) {
  const bool wide = readU16(t.at("head"), 50) == 1;
  auto at = [&](unsigned i) {
    return wide ? readU32(t.at("loca"), 4 * i) : 2 * readU16(t.at("loca"), 2 * i);
  };
  return t.at("glyf").substr(at(g), at(g + 1) - at(g));
}

std::string padded(std::string s) { return s.append((4 - s.size() % 4) % 4, '\0'); }

TEST(TrueTypeSubset, KeepsTheGlyphsAskedForAndTheirComponentsRenumbered) {
  const std::string file = test::readFile(kFont);
  ASSERT_FALSE(file.empty()) << kFont;
  const FontTables font = test::tablesOf(file);
  const unsigned count = readU16(font.at("maxp"), 4);
  // A composite glyph (fewer than zero contours) of one component after a
  // later simple one, so that renumbering changes its reference.
  unsigned composite = 0, simple = 0;
  for (unsigned g = count - 1; g > 0 && composite == 0; --g) {
    const std::string data = glyph(font, g);
    if (data.size() < 10) continue;
    if (!(readU16(data, 0) & 0x8000)) {
      if (simple == 0) simple = g;
    } else if (simple != 0 && !(readU16(data, 10) & 0x20)) {  // no more components
      composite = g;
    }
  }
  ASSERT_GT(composite, 0u);
  const unsigned component = readU16(glyph(font, composite), 12);
  ASSERT_LT(component, composite);

  const FontSubset sub = subsetTrueType(
      font, {static_cast<std::uint16_t>(simple), static_cast<std::uint16_t>(composite)});
  ASSERT_FALSE(sub.program.empty());
  EXPECT_EQ(readU32(sub.program, 0), 0x00010000u);
  const FontTables cut = test::tablesOf(sub.program);
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
    EXPECT_TRUE(cut.count(tag)) << tag;
  // .notdef, the component, the composite and the simple glyph, in that
  // order, and the map finds them by their ids.
  EXPECT_EQ(readU16(cut.at("maxp"), 4), 4u);
  EXPECT_EQ(readU16(cut.at("hhea"), 34), 4u);
  ASSERT_EQ(sub.glyphOfCid.size(), simple + 1u);
  EXPECT_EQ(sub.glyphOfCid[component], 1u);
  EXPECT_EQ(sub.glyphOfCid[composite], 2u);
  EXPECT_EQ(sub.glyphOfCid[simple], 3u);
  for (unsigned g = 0; g <= simple; ++g) {
    if (g != component && g != composite && g != simple) {
      EXPECT_EQ(sub.glyphOfCid[g], 0u) << g;
    }
  }
  EXPECT_EQ(glyph(cut, 0), padded(glyph(font, 0)));
  EXPECT_EQ(glyph(cut, 1), padded(glyph(font, component)));
  EXPECT_EQ(glyph(cut, 3), padded(glyph(font, simple)));
  // The composite refers to its component by the component's new id.
  std::string want = padded(glyph(font, composite));
  want[12] = 0;
  want[13] = 1;
  EXPECT_EQ(glyph(cut, 2), want);
  // Advances as the font gives them, all in long metrics.
  const std::string& hmtx = font.at("hmtx");
  const unsigned longMetrics = readU16(font.at("hhea"), 34);
  ASSERT_EQ(cut.at("hmtx").size(), 16u);
  for (const auto& [old, now] : {std::pair{component, 1u}, {composite, 2u}, {simple, 3u}}) {
    EXPECT_EQ(readU16(cut.at("hmtx"), 4 * now), readU16(hmtx, 4 * std::min(old, longMetrics - 1)))
        << old;
  }

  // Not TrueType outlines: nothing.
  FontTables cff = font;
  cff.erase("glyf");
  EXPECT_EQ(subsetTrueType(cff, {1}).program, "");
}

}  // namespace
}  // namespace murmuro
