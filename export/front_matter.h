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

// What front matter holds beyond the fields every file has.
struct FrontMatterOptions {
  // The tags, each made a tag notes apps take (no leading "#", spaces as
  // dashes, repeats left out); "{service}" stands for the service's name in
  // lower case, in a combined or daily file for each of its services. Empty:
  // "conversation" and the service's name for an item, "conversation" for a
  // combined or daily file.
  std::vector<std::string> tags;
  // The lists notes apps query: an item's action_items, and in a combined
  // or daily file its conversations (their titles) and all their
  // action_items.
  bool lists = false;
};

// The front matter of an item's own file: title, date (local), start, end,
// duration (minutes), source, kind, id, action_items when asked for, and
// tags.
std::string itemFrontMatter(const Item& item, const FrontMatterOptions& options = {});

// The front matter of a combined or daily file of `items`: title, the range
// dates (YYYY-MM-DD, as the page sends them), the number of items, its
// conversations and action_items when asked for, and tags.
std::string collectionFrontMatter(std::string_view title, std::string_view from,
                                  std::string_view to, const std::vector<const Item*>& items,
                                  const FrontMatterOptions& options = {});

// `tag` as a tag notes apps take, as above; empty when nothing is left.
std::string noteTag(std::string_view tag);

}  // namespace murmuro
