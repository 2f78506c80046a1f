// Blocks and runs of the document model written briefly, for the tests and
// benchmarks of the writers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/document.h"

namespace murmuro::test {

// A block of `kind` made of `runs`; `num` and `indent` as in Block.
inline Block block(BlockKind kind, std::vector<Run> runs = {}, int num = 0, int indent = 0) {
  return Block{kind, std::move(runs), num, indent};
}

inline Run plain(std::string text) { return Run{std::move(text), false, false}; }
inline Run bold(std::string text) { return Run{std::move(text), true, false}; }
inline Run italic(std::string text) { return Run{std::move(text), false, true}; }

}  // namespace murmuro::test
