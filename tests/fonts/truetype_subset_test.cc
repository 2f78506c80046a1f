#include "fonts/truetype_subset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace murmuro {
namespace {

// Installed by the test setup (fonts-noto-core); the Windows build reads it
// through Wine's drive for the root of the file system.
constexpr const char* kFont = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";

unsigned u16(const std::string& s, std::size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

std::size_t u32(const std::string& s, std::size_t at) {
  return (u16(s, at) << 16) | u16(s, at + 2);
}

FontTables tablesOf(const std::string& file) {
  FontTables tables;
  for (unsigned i = 0; i < u16(file, 4); ++i) {
    const std::size_t entry = 12 + 16 * i;
    tables[file.substr(entry, 4)] = file.substr(u32(file, entry + 8), u32(file, entry + 12));
  }
  return tables;
}

// The glyph's bytes through loca (long offsets when head says so).
std::string glyph(const FontTables& t, unsigned g) {
  const bool wide = u16(t.at("head"), 50) == 1;
  auto at = [&](unsigned i) {
    return wide ? u32(t.at("loca"), 4 * i) : 2 * u16(t.at("loca"), 2 * i);
  };
  return t.at("glyf").substr(at(g), at(g + 1) - at(g));
}

TEST(TrueTypeSubset, KeepsTheGlyphsAskedForAndTheirComponentsAtTheirIds) {
  std::ifstream in(kFont, std::ios::binary);
  ASSERT_TRUE(in) << kFont;
  const FontTables font = tablesOf(std::string(std::istreambuf_iterator<char>(in), {}));
  const unsigned count = u16(font.at("maxp"), 4);
  // The first composite glyph (fewer than zero contours) and a simple one.
  unsigned composite = 0, simple = 0;
  for (unsigned g = 1; g < count && (composite == 0 || simple == 0); ++g) {
    const std::string data = glyph(font, g);
    if (data.size() < 10) continue;
    if (u16(data, 0) & 0x8000) {
      if (composite == 0) composite = g;
    } else if (simple == 0) {
      simple = g;
    }
  }
  ASSERT_GT(composite, 0u);
  const unsigned component = u16(glyph(font, composite), 12);

  const std::string out = subsetTrueType(
      font, {static_cast<std::uint16_t>(composite), static_cast<std::uint16_t>(simple)});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(u32(out, 0), 0x00010000u);
  const FontTables sub = tablesOf(out);
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
    EXPECT_TRUE(sub.count(tag)) << tag;
  EXPECT_EQ(u16(sub.at("maxp"), 4), count);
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
