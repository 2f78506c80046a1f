// The tests' own readers of the font files they check, written from the
// formats' descriptions apart from the code under test.
#pragma once

#include <string>
#include <vector>

#include "fonts/sfnt.h"

namespace murmuro::test {

std::string readFile(const char* path);

// The tables of an sfnt file (of the table directory at `directory`), or of
// face `k` of a TrueType Collection.
FontTables tablesOf(const std::string& file, std::size_t directory = 0);
FontTables collectionFace(const std::string& file, unsigned k);

// What the tests look at in a CFF table; `ok` false when it cannot be read.
struct CffFont {
  bool ok = false;
  bool cid = false;
  std::vector<std::string> names;
  std::vector<std::string> global;
  std::vector<std::vector<std::string>> local;  // per font DICT, or the one Private DICT
  std::vector<std::string> charStrings;
  std::string charset;  // its bytes
};
CffFont readCff(const std::string& cff);

// A name-keyed CFF of four glyphs. Glyph 1 declares nine stems, five as
// hstemhm and four as the operands of its hint mask, so the mask takes two
// bytes, which read as operators would be callsubr and return; then it calls
// global subroutine 0 and local subroutine 1, which calls global
// subroutine 2. Glyph 2 calls global subroutine 1. Glyph 3 computes with
// arithmetic operators, which no tracing follows.
std::string namedCffFont();

}  // namespace murmuro::test
