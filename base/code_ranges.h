// Sorted tables of code point ranges, as the generated Unicode tables hold
// them (scripts/gen-unicode-tables), and the lookup in them. Thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>

namespace murmuro {

struct CodeRange {
  char32_t first, last;
};

// Whether `c` is in one of the `count` sorted `ranges`.
inline bool inRanges(const CodeRange* ranges, std::size_t count, char32_t c) {
  const CodeRange* end = ranges + count;
  const CodeRange* r =
      std::upper_bound(ranges, end, c, [](char32_t v, const CodeRange& x) { return v < x.first; });
  return r != ranges && c <= (r - 1)->last;
}

}  // namespace murmuro
