// The Unicode tables behind case_and_width.h, generated into
// case_and_width_tables.cc by scripts/gen-unicode-tables. Each table is
// sorted by code point.
#pragma once

#include <cstddef>

#include "base/code_ranges.h"

namespace murmuro {

struct CaseSingle {
  char32_t from, to;
};
struct CaseMulti {
  char32_t from;
  char32_t to[3];  // unused places are 0
};
extern const CaseSingle kUpperSingles[];  // one-to-one upper-case mappings
extern const std::size_t kUpperSingleCount;
extern const CaseMulti kUpperMultis[];  // unconditional special casing ("ß" to "SS")
extern const std::size_t kUpperMultiCount;
extern const CaseSingle kFoldSingles[];  // simple case folding ("A" to "a")
extern const std::size_t kFoldSingleCount;
extern const CaseMulti kFoldMultis[];  // full case folding that grows ("ß" to "ss")
extern const std::size_t kFoldMultiCount;
extern const CodeRange kWideRanges[];  // East Asian Wide and Fullwidth
extern const std::size_t kWideRangesCount;
extern const CodeRange kZeroWidthRanges[];  // combining marks, format characters, jamo
extern const std::size_t kZeroWidthRangesCount;

}  // namespace murmuro
