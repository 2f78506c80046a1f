// The Han characters that only one of the two written forms of Chinese
// uses, generated into han_variants_tables.cc by scripts/gen-unicode-tables
// --han-variants from Unihan's variant data. Each table is sorted by code
// point.
#pragma once

#include <cstddef>

#include "base/code_ranges.h"

namespace murmuro {

extern const CodeRange kSimplifiedOnlyRanges[];  // 们 说 国: a traditional form differs
extern const std::size_t kSimplifiedOnlyRangesCount;
extern const CodeRange kTraditionalOnlyRanges[];  // 們 說 國: a simplified form differs
extern const std::size_t kTraditionalOnlyRangesCount;

}  // namespace murmuro
