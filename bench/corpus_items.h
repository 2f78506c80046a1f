// The items of a corpus written by bench/corpus.py, read back as the
// sources would have made them, for the benchmarks that feed real-sized
// items to the program.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/item.h"

namespace murmuro::bench {

// A file's bytes; empty when it cannot be read.
std::string readAll(const std::filesystem::path& path);

// The first `n` items of the corpus at `path` (all of them when it has fewer).
std::vector<Item> readCorpus(const std::filesystem::path& path, std::size_t n);

}  // namespace murmuro::bench
