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

TEST(TrueTypeSubset, KeepsTheGlyphsAskedForAndTheirComponentsAtTheirIds) {
  const std::string file = test::readFile(kFont);
  ASSERT_FALSE(file.empty()) << kFont;
  const FontTables font = test::tablesOf(file);
  const unsigned count = readU16(font.at("maxp"), 4);
  // The first composite glyph (fewer than zero contours) and a simple one.
  unsigned composite = 0, simple = 0;
  for (unsigned g = 1; g < count && (composite == 0 || simple == 0); ++g) {
    const std::string data = glyph(font, g);
    if (data.size() < 10) continue;
    if (readU16(data, 0) & 0x8000) {
      if (composite == 0) composite = g;
    } else if (simple == 0) {
      simple = g;
    }
  }
  ASSERT_GT(composite, 0u);
  const unsigned component = readU16(glyph(font, composite), 12);

  const std::string out = subsetTrueType(
      font, {static_cast<std::uint16_t>(composite), static_cast<std::uint16_t>(simple)});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(readU32(out, 0), 0x00010000u);
  const FontTables sub = test::tablesOf(out);
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
    EXPECT_TRUE(sub.count(tag)) << tag;
  EXPECT_EQ(readU16(sub.at("maxp"), 4), count);
  EXPECT_LT(sub.at("glyf").size(), font.at("glyf").size() / 20);
  for (unsigned g : {0u, composite, simple, component}) {
    EXPECT_EQ(glyph(sub, g), glyph(font, g).append((4 - glyph(font, g).size() % 4) % 4, '\0')) << g;
  }
  // Everything else is empty: at most the composite's other components.
  std::size_t kept = 0;
  for (unsigned g = 0; g < count; ++g) kept += glyph(sub, g).empty() ? 0 : 1;
  EXPECT_GE(kept, 4u);
  EXPECT_LE(kept, 8u);

  // Not TrueType outlines: nothing.
  FontTables cff = font;
  cff.erase("glyf");
  EXPECT_EQ(subsetTrueType(cff, {1}), "");
}

}  // namespace
}  // namespace murmuro
