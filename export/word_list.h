// The user's own words and names to hide: found without letter case (full
// Unicode case folding, so "STRASSE" finds "Straße"), as whole words in any
// script by the word boundaries the PDF's line breaking uses
// (lineBreaksBefore in fonts/unicode_text.h), the longest first ("Anna
// Berg" before "Anna"). White space inside an entry finds any run of white
// space in the text.
//
// The entries are kept as a tree of their folded characters, so a text is
// read once, each place that could start a word walking the tree no
// further than the longest entry: time linear in the text. Immutable once made; thread-safe.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/detail_finders.h"

namespace murmuro {

class WordList {
 public:
  // The entries of `lines`, one a line; blank lines are skipped and each
  // entry is trimmed.
  explicit WordList(std::string_view lines);

  bool empty() const { return nodes_.size() == 1 && !nodes_[0].ends; }

  // Appends the whole words of `text` that the list holds, in order, as
  // spans of kind kWord.
  void find(std::string_view text, std::vector<DetailSpan>& out) const;

 private:
  struct Node {
    std::vector<std::pair<char32_t, std::uint32_t>> next;  // sorted by character
    bool ends = false;
  };
  class Boundaries;  // where words may start and end in one text

  void add(std::u32string_view folded);
  // The end of the longest entry found at text[from], if any.
  std::optional<std::size_t> longestAt(std::string_view text, std::size_t from,
                                       Boundaries& bounds) const;
  std::uint32_t step(std::uint32_t node, char32_t c) const;  // UINT32_MAX: no way on

  std::vector<Node> nodes_;                   // nodes_[0] is the root
  std::array<std::uint32_t, 128> rootAscii_;  // the root's ASCII edges, looked up at once
  std::array<bool, 128> startsAscii_{};       // whether an entry starts with the byte, folded
  // Which two ASCII characters, folded, may start an entry: most words of a
  // text are passed over by their first two letters.
  std::bitset<128 * 128> startPairs_;
};

}  // namespace murmuro
