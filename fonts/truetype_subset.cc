#include "fonts/truetype_subset.h"

#include <set>

namespace murmuro {
namespace {

// The glyphs a composite glyph is made of.
void addComponents(const std::string& glyph, std::vector<std::uint16_t>& out) {
  constexpr unsigned kWords = 0x1, kScale = 0x8, kMore = 0x20, kXYScale = 0x40, kTwoByTwo = 0x80;
  std::size_t at = 10;
  unsigned flags = kMore;
  while ((flags & kMore) && at + 4 <= glyph.size()) {
    flags = readU16(glyph, at);
    out.push_back(static_cast<std::uint16_t>(readU16(glyph, at + 2)));
    at += 4 + ((flags & kWords) ? 4 : 2);
    if (flags & kScale)
      at += 2;
    else if (flags & kXYScale)
      at += 4;
    else if (flags & kTwoByTwo)
      at += 8;
  }
}

}  // namespace

std::string subsetTrueType(const FontTables& tables, const std::vector<std::uint16_t>& glyphs) {
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"}) {
    if (!tables.count(tag)) return "";
  }
  std::string head = tables.at("head");
  const std::string& maxp = tables.at("maxp");
  const std::string& loca = tables.at("loca");
  const std::string& glyf = tables.at("glyf");
  if (head.size() < 54 || maxp.size() < 6) return "";
  const unsigned count = readU16(maxp, 4);
  const bool longOffsets = readU16(head, 50) == 1;
  if (loca.size() < (count + 1) * (longOffsets ? 4u : 2u)) return "";
  auto offsetOf = [&](unsigned g) -> std::size_t {
    return longOffsets ? readU32(loca, 4 * g) : 2 * static_cast<std::size_t>(readU16(loca, 2 * g));
  };

  std::set<std::uint16_t> keep = {0};
  std::vector<std::uint16_t> todo(glyphs.begin(), glyphs.end());
  while (!todo.empty()) {
    const std::uint16_t g = todo.back();
    todo.pop_back();
    if (g >= count || !keep.insert(g).second) continue;
    const std::size_t begin = offsetOf(g), end = offsetOf(g + 1);
    if (end > glyf.size() || begin + 10 > end) continue;
    const std::string glyph = glyf.substr(begin, end - begin);
    if (readU16(glyph, 0) & 0x8000) addComponents(glyph, todo);  // fewer than zero contours
  }

  std::string newGlyf, newLoca;
  for (unsigned g = 0; g < count; ++g) {
    putU32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
    const std::size_t begin = offsetOf(g), end = offsetOf(g + 1);
    if (keep.count(g) && begin <= end && end <= glyf.size()) {
      newGlyf += glyf.substr(begin, end - begin);
      newGlyf.resize((newGlyf.size() + 3) / 4 * 4, '\0');
    }
  }
  putU32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
  // Long offsets now.
  head[50] = 0;
  head[51] = 1;

  FontTables out = {{"head", head},    {"hhea", tables.at("hhea")},
                    {"maxp", maxp},    {"hmtx", tables.at("hmtx")},
                    {"loca", newLoca}, {"glyf", newGlyf}};
  for (const char* tag : {"cvt ", "fpgm", "prep"}) {
    if (auto it = tables.find(tag); it != tables.end()) out[tag] = it->second;
  }
  return sfntFile(kSfntTrueType, out);
}

}  // namespace murmuro
