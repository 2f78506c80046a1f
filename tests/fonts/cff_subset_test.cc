#include "fonts/cff_subset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fonts/font_files.h"

namespace murmuro {
namespace {

using test::CffFont;
using test::readCff;
using test::tablesOf;

// Installed by the test setup (fonts-noto-cjk): CID-keyed CFF outlines in a
// TrueType Collection. The Windows build reads it through Wine's drive for
// the root of the file system.
constexpr const char* kCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

const std::string kReturn = bytes({11}), kEndchar = bytes({14});

// The font of test::namedCffFont, cut for the glyphs of each case.
TEST(CffSubset, KeepsTheSubroutinesTheKeptGlyphsCall) {
  const std::string font = test::namedCffFont();
  const CffFont whole = readCff(font);
  ASSERT_TRUE(whole.ok);
  const std::string r = kReturn;
  struct Case {
    const char* name;
    std::vector<std::uint16_t> glyphs;
    std::vector<std::string> global, local;
  } cases[] = {
      {"through the hint mask, a local call and a nested global one",
       {1},
       {whole.global[0], r, whole.global[2]},
       {r, whole.local[0][1]}},
      {"only .notdef: no subroutines", {0}, {}, {}},
      {"a later global one, the ones before it returning", {2}, {r, whole.global[1]}, {}},
      {"arithmetic: everything kept", {1, 3}, whole.global, whole.local[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = subsetCffTable(font, c.glyphs);
    const CffFont sub = readCff(out);
    ASSERT_TRUE(sub.ok);
    EXPECT_EQ(sub.names, whole.names);
    EXPECT_EQ(sub.global, c.global);
    ASSERT_EQ(sub.local.size(), 1u);
    EXPECT_EQ(sub.local[0], c.local);
    // Up to the last glyph kept.
    const std::size_t count = 1 + *std::max_element(c.glyphs.begin(), c.glyphs.end());
    ASSERT_EQ(sub.charStrings.size(), count);
    for (std::size_t g = 0; g < count; ++g) {
      const bool kept = g == 0 || std::count(c.glyphs.begin(), c.glyphs.end(), g) > 0;
      EXPECT_EQ(sub.charStrings[g], kept ? whole.charStrings[g] : kEndchar) << g;
    }
    EXPECT_EQ(sub.charset, whole.charset.substr(0, 1 + 2 * (count - 1)));
    EXPECT_EQ(subsetCffTable(out, c.glyphs), out) << "a second cut changes nothing";
  }
}

TEST(CffSubset, DamagedTablesGiveNothing) {
  const std::string font = test::namedCffFont();
  ASSERT_FALSE(subsetCffTable(font, {1}).empty());
  for (std::size_t size = 0; size < font.size(); ++size) {
    EXPECT_EQ(subsetCffTable(font.substr(0, size), {1}), "") << "cut at " << size;
  }
  std::string version2 = font;
  version2[0] = 2;
  EXPECT_EQ(subsetCffTable(version2, {1}), "");
  EXPECT_EQ(subsetCff({{"glyf", "x"}}, {1}), "");
  // Only CID-keyed fonts are renumbered.
  EXPECT_EQ(renumberedCffTable(font, {1}), "");
}

TEST(CffSubset, CidKeyedFontFromACollection) {
  const std::string file = test::readFile(kCollection);
  ASSERT_EQ(file.substr(0, 4), "ttcf") << kCollection;
  const FontTables face = test::collectionFace(file, 2);
  const CffFont whole = readCff(face.at("CFF "));
  ASSERT_TRUE(whole.ok && whole.cid);
  const std::vector<std::uint16_t> glyphs = {1000, 20000, 45000, 60000};

  const std::string otf = subsetCff(face, glyphs);
  ASSERT_FALSE(otf.empty());
  EXPECT_EQ(readU32(otf, 0), kSfntCff);
  FontTables tables = tablesOf(otf);
  for (const char* tag : {"CFF ", "head", "hhea", "maxp", "hmtx"}) EXPECT_TRUE(tables.count(tag));
  const CffFont sub = readCff(tables["CFF "]);
  ASSERT_TRUE(sub.ok && sub.cid);
  EXPECT_EQ(sub.names, whole.names);
  EXPECT_LT(tables["CFF "].size(), face.at("CFF ").size() / 20);
  // Up to the last glyph kept, which is also what the other tables count.
  ASSERT_EQ(sub.charStrings.size(), 60001u);
  EXPECT_EQ(readU16(tables["maxp"], 4), 60001u);
  EXPECT_EQ(tables["hmtx"].size(), 4 * 60001u);
  std::size_t kept = 0;
  for (std::size_t g = 0; g < sub.charStrings.size(); ++g) {
    if (sub.charStrings[g] != kEndchar) {
      ++kept;
      EXPECT_EQ(sub.charStrings[g], whole.charStrings[g]) << g;
    }
  }
  EXPECT_EQ(kept, 1 + glyphs.size());
  // CID n is glyph n: format 2, one range from CID 1 over the other glyphs.
  std::string identity = bytes({2, 0, 1});
  putU16(identity, 60001 - 2);
  EXPECT_EQ(sub.charset, identity);
  // The kept glyphs' metrics are the font's; the others' are zero.
  for (std::uint16_t g : {std::uint16_t{1000}, std::uint16_t{60000}}) {
    EXPECT_EQ(tables["hmtx"].substr(4 * g, 4), face.at("hmtx").substr(4 * g, 4));
  }
  EXPECT_EQ(readU32(tables["hmtx"], 4 * 1001), 0u);
  EXPECT_EQ(subsetCffTable(tables["CFF "], glyphs), tables["CFF "]);
}

// Renumbered: only the glyphs used, one after another, each with its
// original id as CID, drawn without subroutines.
TEST(CffSubset, CidKeyedFontRenumbered) {
  const std::string file = test::readFile(kCollection);
  ASSERT_EQ(file.substr(0, 4), "ttcf") << kCollection;
  const std::string cff = test::collectionFace(file, 2).at("CFF ");
  const CffFont whole = readCff(cff);
  ASSERT_TRUE(whole.ok && whole.cid);
  const std::string out = renumberedCffTable(cff, {60000, 1000, 45000, 20000, 1000, 65535});
  const CffFont sub = readCff(out);
  ASSERT_TRUE(sub.ok && sub.cid);
  EXPECT_EQ(sub.names, whole.names);
  EXPECT_EQ(sub.charStrings.size(), 5u);
  EXPECT_EQ(cffGlyphCids(out), (std::vector<std::uint16_t>{0, 1000, 20000, 45000, 60000}));
  EXPECT_TRUE(sub.global.empty());
  for (const std::vector<std::string>& local : sub.local) EXPECT_TRUE(local.empty());
  EXPECT_LT(out.size(), 8000u);
}

}  // namespace
}  // namespace murmuro
