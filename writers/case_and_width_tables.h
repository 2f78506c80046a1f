// The Unicode tables behind case_and_width.h, generated into
// case_and_width_tables.cc by scripts/gen-unicode-tables. Each table is
// sorted by code point.
#pragma once

#include <cstddef>

namespace murmuro {

struct UpperSingle {
  char32_t from, to;
};
struct UpperMulti {
  char32_t from;
  char32_t to[3];  // unused places are 0
};
struct CodeRange {
  char32_t first, last;
};

extern const UpperSingle kUpperSingles[];  // one-to-one upper-case mappings
extern const std::size_t kUpperSingleCount;
extern const UpperMulti kUpperMultis[];  // unconditional special casing ("ß" to "SS")
extern const std::size_t kUpperMultiCount;
extern const CodeRange kWideRanges[];  // East Asian Wide and Fullwidth
extern const std::size_t kWideRangesCount;
extern const CodeRange kZeroWidthRanges[];  // combining marks, format characters, jamo
extern const std::size_t kZeroWidthRangesCount;

}  // namespace murmuro
