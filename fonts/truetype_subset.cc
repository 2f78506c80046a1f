#include "fonts/truetype_subset.h"

#include <algorithm>
#include <set>

namespace murmuro {
namespace {

unsigned u16(const std::string& s, std::size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

std::uint32_t u32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(u16(s, at)) << 16) | u16(s, at + 2);
}

void put16(std::string& s, unsigned v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

std::uint32_t checksum(const std::string& data) {
  std::string padded = data;
  padded.resize((padded.size() + 3) / 4 * 4, '\0');
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < padded.size(); i += 4) sum += u32(padded, i);
  return sum;
}

// The glyphs a composite glyph is made of.
void addComponents(const std::string& glyph, std::vector<std::uint16_t>& out) {
  constexpr unsigned kWords = 0x1, kScale = 0x8, kMore = 0x20, kXYScale = 0x40, kTwoByTwo = 0x80;
  std::size_t at = 10;
  unsigned flags = kMore;
  while ((flags & kMore) && at + 4 <= glyph.size()) {
    flags = u16(glyph, at);
    out.push_back(static_cast<std::uint16_t>(u16(glyph, at + 2)));
    at += 4 + ((flags & kWords) ? 4 : 2);
    if (flags & kScale)
      at += 2;
    else if (flags & kXYScale)
      at += 4;
    else if (flags & kTwoByTwo)
      at += 8;
  }
}

// The sfnt file of `tables`, its directory sorted by tag.
std::string sfnt(const std::map<std::string, std::string>& tables) {
  const unsigned n = static_cast<unsigned>(tables.size());
  unsigned power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  std::string out;
  put32(out, 0x00010000);
  put16(out, n);
  put16(out, power * 16);
  put16(out, log2);
  put16(out, n * 16 - power * 16);
  std::size_t offset = 12 + 16 * tables.size();
  std::string body;
  for (const auto& [tag, data] : tables) {
    out += tag;
    put32(out, checksum(data));
    put32(out, static_cast<std::uint32_t>(offset + body.size()));
    put32(out, static_cast<std::uint32_t>(data.size()));
    body += data;
    body.resize((body.size() + 3) / 4 * 4, '\0');
  }
  return out + body;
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
  const unsigned count = u16(maxp, 4);
  const bool longOffsets = u16(head, 50) == 1;
  if (loca.size() < (count + 1) * (longOffsets ? 4u : 2u)) return "";
  auto offsetOf = [&](unsigned g) -> std::size_t {
    return longOffsets ? u32(loca, 4 * g) : 2 * static_cast<std::size_t>(u16(loca, 2 * g));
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
    if (u16(glyph, 0) & 0x8000) addComponents(glyph, todo);  // fewer than zero contours
  }

  std::string newGlyf, newLoca;
  for (unsigned g = 0; g < count; ++g) {
    put32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
    const std::size_t begin = offsetOf(g), end = offsetOf(g + 1);
    if (keep.count(g) && begin <= end && end <= glyf.size()) {
      newGlyf += glyf.substr(begin, end - begin);
      newGlyf.resize((newGlyf.size() + 3) / 4 * 4, '\0');
    }
  }
  put32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
  // Long offsets now, and the whole-file checksum left for readers to ignore.
  head[50] = 0;
  head[51] = 1;
  for (int i = 8; i < 12; ++i) head[i] = 0;

  std::map<std::string, std::string> out = {{"head", head},    {"hhea", tables.at("hhea")},
                                            {"maxp", maxp},    {"hmtx", tables.at("hmtx")},
                                            {"loca", newLoca}, {"glyf", newGlyf}};
  for (const char* tag : {"cvt ", "fpgm", "prep"}) {
    if (auto it = tables.find(tag); it != tables.end()) out[tag] = it->second;
  }
  return sfnt(out);
}

}  // namespace murmuro
