/*
 * Decodes UTF-8 one code point at a time and looks each up by binary search in sorted tables,
 * either to build the upper-case text or to sum columns.
 */
#include "writers/case_and_width.h"

#include <algorithm>

#include "base/utf8.h"
#include "writers/case_and_width_tables.h"

namespace murmuro {
namespace {

bool inRanges(const CodeRange* ranges, std::size_t count, char32_t c) {
  const CodeRange* end = ranges + count;
  const CodeRange* r =
      std::upper_bound(ranges, end, c, [](char32_t v, const CodeRange& x) { return v < x.first; });
  // `r` is the first range that starts after `c`, so only the one before it can hold `c`; `r ==
  // ranges` means `c` lies below them all.
  return r != ranges && c <= (r - 1)->last;
}

std::size_t columnsOf(char32_t c) {
  // A character in both tables counts as wide, because this test comes first.
  if (inRanges(kWideRanges, kWideRangesCount, c)) return 2;
  if (inRanges(kZeroWidthRanges, kZeroWidthRangesCount, c)) return 0;
  return 1;
}

void appendUpper(std::string& out, char32_t c) {
  const UpperMulti* multiEnd = kUpperMultis + kUpperMultiCount;
  const UpperMulti* m = std::lower_bound(
      kUpperMultis, multiEnd, c, [](const UpperMulti& x, char32_t v) { return x.from < v; });
  // Multi-character mappings win over single ones: "ß" appends "S" twice and skips the zero place.
  if (m != multiEnd && m->from == c) {
    for (char32_t u : m->to) {
      if (u != 0) appendUTF8(out, u);
    }
    return;
  }
  const UpperSingle* singleEnd = kUpperSingles + kUpperSingleCount;
  const UpperSingle* s = std::lower_bound(
      kUpperSingles, singleEnd, c, [](const UpperSingle& x, char32_t v) { return x.from < v; });
  appendUTF8(out, s != singleEnd && s->from == c ? s->to : c);
}

}  // namespace

std::string upperCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) appendUpper(out, decodeUTF8(text, pos));
  return out;
}

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) width += columnsOf(decodeUTF8(text, pos));
  return width;
}

}  // namespace murmuro
