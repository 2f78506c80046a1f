// Fuzzes the CFF subsetter on arbitrary tables. The first byte says how many
// glyph ids follow (two bytes each, at most 15); the rest is the 'CFF '
// table. Whatever it holds, a table that could be cut is one the subsetter
// reads again, and cutting it again with the same glyphs changes nothing;
// renumbered, it holds the glyphs asked for in the order of their ids.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/cff_subset.h"

using namespace murmuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t count = std::min<std::size_t>(data[0] % 16, (size - 1) / 2);
  std::vector<std::uint16_t> glyphs;
  for (std::size_t i = 0; i < count; ++i) {
    glyphs.push_back(static_cast<std::uint16_t>((data[1 + 2 * i] << 8) | data[2 + 2 * i]));
  }
  const std::string_view table(reinterpret_cast<const char*>(data) + 1 + 2 * count,
                               size - 1 - 2 * count);
  const std::string cut = subsetCffTable(table, glyphs);
  if (!cut.empty() && subsetCffTable(cut, glyphs) != cut) {
    fprintf(stderr, "subset check failed: a second cut changed the table\n");
    abort();
  }
  // Renumbered, the table names each glyph kept by its original id as CID:
  // .notdef first, then ids asked for, rising.
  const std::string renumbered = renumberedCffTable(table, glyphs);
  if (!renumbered.empty()) {
    const std::vector<std::uint16_t> cids = cffGlyphCids(renumbered);
    for (std::size_t i = 0; i < cids.size(); ++i) {
      const bool asked = std::find(glyphs.begin(), glyphs.end(), cids[i]) != glyphs.end();
      if (cids.empty() || cids[0] != 0 || (i > 0 && (cids[i] <= cids[i - 1] || !asked))) {
        fprintf(stderr, "subset check failed: renumbered glyphs are not the ones asked for\n");
        abort();
      }
    }
  }
  return 0;
}
