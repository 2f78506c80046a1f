// The combining marks of Unicode (the general categories Mn, Mc and Me),
// generated into mark_tables.cc by scripts/gen-unicode-tables --marks from
// UnicodeData.txt, for the Windows build, whose system calls do not tell
// spacing marks from letters. Sorted by code point.
#pragma once

#include <cstddef>

#include "base/code_ranges.h"

namespace murmuro {

extern const CodeRange kMarkRanges[];
extern const std::size_t kMarkRangesCount;

}  // namespace murmuro
