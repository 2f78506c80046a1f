// The user's own words and names to hide: found without letter case (full
// Unicode case folding, so "STRASSE" finds "Straße"), as whole words in any
// script by the word boundaries the PDF's line breaking uses
// (lineBreaksBefore in fonts/unicode_text.h), the longest first ("Anna
// Berg" before "Anna"). White space inside an entry finds any run of white
// space in the text. Entries and text are both read composed (NFC), so
// "Jose\u0301" in a text finds "José"; what is hidden is the bytes as
// written.
//
// The entries are kept as a tree of their folded characters, so a text is
// read once, each place that could start a word walking the tree no
// further than the longest entry: time linear in the text. Words that start
// no entry are passed over eight bytes at a time, by a hash of their folded
// letters. Immutable once made; thread-safe.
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
  void findIn(std::string_view text, std::vector<DetailSpan>& out) const;  // text composed
  // Where to look on from text[pos], with any entry found there added.
  std::size_t findAt(std::string_view text, std::size_t pos, Boundaries& bounds,
                     std::vector<DetailSpan>& out) const;
  std::uint32_t step(std::uint32_t node, char32_t c) const;  // UINT32_MAX: no way on

  std::vector<Node> nodes_;                   // nodes_[0] is the root
  std::array<std::uint32_t, 128> rootAscii_;  // the root's ASCII edges, looked up at once
  std::array<bool, 128> startsAscii_{};       // whether an entry starts with the byte, folded
  // Which two ASCII characters, folded, may start an entry, for a word of
  // ASCII letters that goes on in other letters.
  std::bitset<128 * 128> startPairs_;
  // The hashes (HeadHash) of the entries' heads: their folded ASCII letters
  // and digits up to the first other character. A word of ASCII letters and
  // digits that ends in ASCII is found only if it is some entry's whole
  // head, so most words of a text are passed over by one look-up.
  std::bitset<1 << 15> heads_;  // HeadHash::kBits
  // The first folded characters of the entries, by their low 12 bits, for
  // the characters beyond ASCII that could start one.
  std::bitset<1 << 12> firstChars_;
  bool punctuationStarts_ = false;  // whether an entry starts with ASCII neither letter nor digit
};

}  // namespace murmuro
