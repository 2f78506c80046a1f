/*
 * Builds the smaller font in two passes over the glyph data. The first gathers the requested ids
 * and follows composite glyphs to their components; then ids are numbered in ascending order, and
 * the second pass copies the outlines, rewrites component references and builds matching offsets
 * and metrics. Numbering has to be finished before a reference is rewritten, because a composite
 * may name a glyph with a higher id. Required tables that are missing or too short end in an empty
 * result.
 */
#include "fonts/truetype_subset.h"

#include <set>
#include <string>

namespace murmuro {
namespace {

// Where the glyph ids of a composite glyph's components sit in its bytes.
std::vector<std::size_t> componentIds(const std::string& glyph) {
  constexpr unsigned kWords = 0x1, kScale = 0x8, kMore = 0x20, kXYScale = 0x40, kTwoByTwo = 0x80;
  std::vector<std::size_t> out;
  // Components follow the 10-byte glyph header. Each has flags, an id, two arguments of one or two
  // bytes and an optional transform; the loop check keeps every returned id inside the glyph.
  std::size_t at = 10;
  unsigned flags = kMore;
  while ((flags & kMore) && at + 4 <= glyph.size()) {
    flags = readU16(glyph, at);
    out.push_back(at + 2);
    at += 4 + ((flags & kWords) ? 4 : 2);
    if (flags & kScale)
      at += 2;
    else if (flags & kXYScale)
      at += 4;
    else if (flags & kTwoByTwo)
      at += 8;
  }
  return out;
}

bool isComposite(const std::string& glyph) {
  return glyph.size() >= 10 && (readU16(glyph, 0) & 0x8000);  // fewer than zero contours
}

}  // namespace

FontSubset subsetTrueType(const FontTables& tables, const std::vector<std::uint16_t>& glyphs) {
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"}) {
    if (!tables.count(tag)) return {};
  }
  std::string head = tables.at("head");
  std::string hhea = tables.at("hhea");
  std::string maxp = tables.at("maxp");
  const std::string& hmtx = tables.at("hmtx");
  const std::string& loca = tables.at("loca");
  const std::string& glyf = tables.at("glyf");
  if (head.size() < 54 || maxp.size() < 6 || hhea.size() < 36) return {};
  const unsigned count = readU16(maxp, 4);
  const unsigned longMetrics = readU16(hhea, 34);
  const bool longOffsets = readU16(head, 50) == 1;
  // There is one offset more than there are glyphs, because a glyph's end is the next one's start.
  if (loca.size() < (count + 1) * (longOffsets ? 4u : 2u) || longMetrics == 0 ||
      hmtx.size() < 4u * longMetrics) {
    return {};
  }
  auto glyphAt = [&](unsigned g) -> std::string {
    const std::size_t begin =
        longOffsets ? readU32(loca, 4 * g) : 2 * static_cast<std::size_t>(readU16(loca, 2 * g));
    const std::size_t end = longOffsets ? readU32(loca, 4 * (g + 1))
                                        : 2 * static_cast<std::size_t>(readU16(loca, 2 * (g + 1)));
    // A damaged range counts as an empty glyph instead of failing the whole font.
    if (begin > end || end > glyf.size()) return "";
    return glyf.substr(begin, end - begin);
  };

  std::set<std::uint16_t> keep = {0};
  std::vector<std::uint16_t> todo(glyphs.begin(), glyphs.end());
  while (!todo.empty()) {
    const std::uint16_t g = todo.back();
    todo.pop_back();
    // A failed insert means the glyph is already in the set, so composites that refer to each
    // other cannot loop forever.
    if (g >= count || !keep.insert(g).second) continue;
    const std::string glyph = glyphAt(g);
    if (!isComposite(glyph)) continue;
    for (std::size_t at : componentIds(glyph)) {
      todo.push_back(static_cast<std::uint16_t>(readU16(glyph, at)));
    }
  }

  FontSubset out;
  // Ids not kept map to 0: keeping 0, 5 and 9 gives ten entries, with 5 at 1 and 9 at 2.
  out.glyphOfCid.assign(*keep.rbegin() + 1u, 0);
  unsigned next = 0;
  for (std::uint16_t g : keep) out.glyphOfCid[g] = static_cast<std::uint16_t>(next++);

  // Every kept glyph with its advance and left side bearing in long metrics.
  std::string newGlyf, newLoca, newHmtx;
  for (std::uint16_t g : keep) {
    putU32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
    std::string glyph = glyphAt(g);
    if (isComposite(glyph)) {
      for (std::size_t at : componentIds(glyph)) {
        const unsigned component = readU16(glyph, at);
        // A component past the font's glyphs was never kept: .notdef.
        const unsigned renumbered = component < out.glyphOfCid.size() && keep.count(component)
                                        ? out.glyphOfCid[component]
                                        : 0;
        glyph[at] = static_cast<char>(renumbered >> 8);
        glyph[at + 1] = static_cast<char>(renumbered & 0xFF);
      }
    }
    newGlyf += glyph;
    newGlyf.resize((newGlyf.size() + 3) / 4 * 4, '\0');
    // Glyphs past the long metrics share the last advance and have only a bearing: with 3 long
    // metrics, glyph 5 reads its bearing at 12 + 2 * 2 = 16.
    const unsigned metric = g < longMetrics ? g : longMetrics - 1;
    putU16(newHmtx, readU16(hmtx, 4 * metric));
    const std::size_t bearing =
        g < longMetrics ? 4u * g + 2 : 4u * longMetrics + 2u * (g - longMetrics);
    putU16(newHmtx, bearing + 2 <= hmtx.size() ? readU16(hmtx, bearing) : 0);
  }
  // The closing offset gives the last glyph its end.
  putU32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
  const unsigned kept = static_cast<unsigned>(keep.size());
  head[50] = 0;  // long offsets now
  head[51] = 1;
  // newHmtx has a long metric for every kept glyph, so both counts are the same.
  hhea[34] = static_cast<char>(kept >> 8);
  hhea[35] = static_cast<char>(kept & 0xFF);
  maxp[4] = static_cast<char>(kept >> 8);
  maxp[5] = static_cast<char>(kept & 0xFF);

  FontTables cut = {{"head", head},    {"hhea", hhea},    {"maxp", maxp},
                    {"hmtx", newHmtx}, {"loca", newLoca}, {"glyf", newGlyf}};
  for (const char* tag : {"cvt ", "fpgm", "prep"}) {
    if (auto it = tables.find(tag); it != tables.end()) cut[tag] = it->second;
  }
  out.program = sfntFile(kSfntTrueType, cut);
  return out;
}

}  // namespace murmuro
