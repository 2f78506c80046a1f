// Document: the format-neutral model that every writer renders: a title and
// a flat list of blocks made of styled runs.
//
// Plain values; a document owns its blocks and a block its runs.
#pragma once

#include <string>
#include <vector>

namespace murmuro {

struct Run {
  std::string Text;  // UTF-8, Markdown marks removed
  bool Bold = false;
  bool Italic = false;
};

// Kinds: "title", "meta", "h1", "h2", "h3", "p", "li", "oli", "quote", "hr".
// Writers skip kinds they do not know.
struct Block {
  std::string Kind;
  std::vector<Run> Runs;  // empty for "hr"
  int Num = 0;            // "oli": the number as written
  int Indent = 0;         // "li", "oli": nesting level 0 to 3

  // The runs' texts joined, without styling.
  std::string PlainText() const {
    std::string out;
    for (const Run& r : Runs) out += r.Text;
    return out;
  }
};

struct Document {
  std::string Title;  // for file metadata; also the first block, of kind "title"
  std::vector<Block> Blocks;
};

}  // namespace murmuro
