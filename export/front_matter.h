// YAML front matter for Markdown files that notes apps index: a block
// between "---" lines before the document. Every text value is a
// double-quoted YAML scalar with escapes, so any title parses.
//
// Pure functions of their arguments and the local zone; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sources/item.h"

namespace murmuro {

// `s` as a double-quoted YAML scalar: quotes, backslashes, control
// characters and the characters YAML refuses in a stream as escapes.
std::string yamlQuoted(std::string_view s);

// The front matter of an item's own file: title, date (local), start, end,
// duration (minutes), source, kind, id and tags.
std::string itemFrontMatter(const Item& item);

// The front matter of a combined or daily file: title, the range dates
// (YYYY-MM-DD, as the page sends them), the number of items and tags.
std::string collectionFrontMatter(std::string_view title, std::string_view from,
                                  std::string_view to, std::size_t items);

}  // namespace murmuro
