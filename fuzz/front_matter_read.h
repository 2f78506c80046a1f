// Front matter read back by libyaml, a YAML parser such as notes apps use:
// the mapping between a Markdown file's opening "---" line and its closing
// one. Aborts the run (fuzz::fail) when the block is not there or is not
// one mapping of plain keys to scalars and lists of scalars, each key once.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro::fuzz {

struct YamlValue {
  std::string text;  // a scalar's text, as the parser gives it
  bool quoted = false;
  bool isList = false;
  std::vector<std::string> list;  // a list's scalars
};
using FrontMatterMap = std::map<std::string, YamlValue>;

// The front matter that opens `markdown` ("---\n" ... "---\n\n").
FrontMatterMap readFrontMatter(std::string_view markdown);

}  // namespace murmuro::fuzz
