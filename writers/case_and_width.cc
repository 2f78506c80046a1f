/*
 * Looks characters up in sorted Unicode tables to upper-case text, fold case and count display
 * columns. upperCase and foldCase share mapCase, handing it one of two pairs of tables, while
 * displayWidth goes through columnsOf and the range tables. The loops over text have no step of
 * their own: decodeUTF8 moves the position on.
 */
#include "writers/case_and_width.h"

#include <algorithm>

#include "base/utf8.h"
#include "writers/case_and_width_tables.h"

namespace murmuro {
namespace {

// The wide ranges are tested first, so a character in both tables would count as two columns.
std::size_t columnsOf(char32_t c) {
  if (inRanges(kWideRanges, kWideRangesCount, c)) return 2;
  if (inRanges(kZeroWidthRanges, kZeroWidthRangesCount, c)) return 0;
  return 1;
}

// A character's mapping by a pair of tables: the characters it maps to
// written into `out`, and how many.
struct CaseTables {
  const CaseSingle* singles;
  std::size_t singleCount;
  const CaseMulti* multis;
  std::size_t multiCount;
};
CaseTables upperTables() {
  return {kUpperSingles, kUpperSingleCount, kUpperMultis, kUpperMultiCount};
}
CaseTables foldTables() { return {kFoldSingles, kFoldSingleCount, kFoldMultis, kFoldMultiCount}; }

// The multi table is searched first, so an entry there wins over one in the singles. Both searches
// need their table sorted by `from`. A character in neither table maps to itself, with length 1.
std::size_t mapCase(const CaseTables& t, char32_t c, char32_t out[3]) {
  const CaseMulti* multiEnd = t.multis + t.multiCount;
  const CaseMulti* m = std::lower_bound(t.multis, multiEnd, c,
                                        [](const CaseMulti& x, char32_t v) { return x.from < v; });
  if (m != multiEnd && m->from == c) {
    std::size_t n = 0;
    // Zeros mark unused places: "ß" is stored as S, S, 0, so n ends at 2.
    for (char32_t u : m->to) {
      if (u != 0) out[n++] = u;
    }
    return n;
  }
  const CaseSingle* singleEnd = t.singles + t.singleCount;
  const CaseSingle* s = std::lower_bound(
      t.singles, singleEnd, c, [](const CaseSingle& x, char32_t v) { return x.from < v; });
  out[0] = s != singleEnd && s->from == c ? s->to : c;
  return 1;
}

}  // namespace

std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const CaseTables tables = upperTables();
  char32_t upper[3];
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t n = mapCase(tables, decodeUTF8(text, pos), upper);
    for (std::size_t k = 0; k < n; ++k) appendUTF8(out, upper[k]);
  }
  return out;
}

std::size_t foldCase(char32_t c, char32_t out[3]) {
  // Below U+0080 folding only lowers A to Z, the most common case by far.
  if (c < 0x80) {
    out[0] = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return 1;
  }
  return mapCase(foldTables(), c, out);
}

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) width += columnsOf(decodeUTF8(text, pos));
  return width;
}

}  // namespace murmuro
