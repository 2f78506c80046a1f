#include "fonts/font_source.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
    out += fonts.subset(static_cast<int>(face), used[face]);
  }
  return out;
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

}  // namespace
}  // namespace murmuro
