// Document: the format-neutral model that every writer renders: a title and
// a flat list of blocks made of styled runs.
//
// Plain values; a document owns its blocks and a block its runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

struct Run {
  std::string text;  // UTF-8, Markdown marks removed
  bool bold = false;
  bool italic = false;
};

// The closed set of block kinds. Writers switch over it, so the compiler
// reports a kind that one of them leaves out.
enum class BlockKind {
  kTitle,         // "title": the document's own title
  kMeta,          // "meta": the line of source, kind and time under a title
  kHeading1,      // "h1"
  kHeading2,      // "h2"
  kHeading3,      // "h3"
  kParagraph,     // "p"
  kListItem,      // "li": a bulleted item
  kTaskItem,      // "task": a bulleted action item, which notes apps can show as a box to tick
  kNumberedItem,  // "oli": an item of a numbered list
  kQuote,         // "quote"
  kRule,          // "hr": a horizontal rule, without runs
};

// The kind that a short name (the one beside each kind above) stands for,
// for inputs that name kinds; nullopt for any other name, whose block is
// then left out.
std::optional<BlockKind> blockKindNamed(std::string_view name);

// The short name of `kind`, as blockKindNamed reads it.
std::string_view blockKindName(BlockKind kind);

struct Block {
  BlockKind kind = BlockKind::kParagraph;
  std::vector<Run> runs;  // empty for kRule
  int num = 0;            // kNumberedItem: the number as written
  int indent = 0;         // list items: nesting level 0 to 3

  // The runs' texts joined, without styling.
  std::string plainText() const {
    std::string out;
    for (const Run& r : runs) out += r.text;
    return out;
  }
};

// Whether `b` is an item of a list, bulleted or numbered.
bool isListItem(const Block& b);

// Whether `b` is a bulleted item: kListItem or kTaskItem, which every
// format but Markdown shows alike.
bool isBulletItem(const Block& b);

struct Document {
  std::string title;  // for file metadata; also the first block, of kind kTitle
  std::vector<Block> blocks;
};

}  // namespace murmuro
