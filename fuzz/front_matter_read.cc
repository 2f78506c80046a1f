/*
 * Cuts the YAML block out of a Markdown text, loads it with libyaml and copies its top-level pairs
 * into a map. readFrontMatter finds the block and walks the root mapping; valueOf turns each value
 * node into a text or a list. Both go through scalarText, which rejects whatever is not a scalar,
 * so a nested list or mapping ends the run.
 */
#include "fuzz/front_matter_read.h"

#include <yaml.h>

#include <cstdio>

#include "fuzz/writer_checks.h"

namespace murmuro::fuzz {
namespace {

std::string scalarText(const yaml_node_t* node) {
  if (node == nullptr || node->type != YAML_SCALAR_NODE) fail("front matter: not a scalar");
  return std::string(reinterpret_cast<const char*>(node->data.scalar.value),
                     node->data.scalar.length);
}

YamlValue valueOf(yaml_document_t& doc, const yaml_node_t* node) {
  YamlValue v;
  if (node != nullptr && node->type == YAML_SEQUENCE_NODE) {
    v.isList = true;
    for (yaml_node_item_t* i = node->data.sequence.items.start; i < node->data.sequence.items.top;
         ++i)
      v.list.push_back(scalarText(yaml_document_get_node(&doc, *i)));
    return v;
  }
  v.text = scalarText(node);
  // Single-quoted and plain scalars both leave this false.
  v.quoted = node->data.scalar.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  return v;
}

}  // namespace

FrontMatterMap readFrontMatter(std::string_view markdown) {
  constexpr std::string_view kOpen = "---\n", kClose = "\n---\n\n";
  if (!markdown.starts_with(kOpen)) fail("front matter: no opening line");
  const std::size_t close = markdown.find(kClose);
  if (close == std::string_view::npos) fail("front matter: no closing line");
  // The newline before the closing dashes stays in the block: in "---\na: 1\n---\n\n" close is 8,
  // so five bytes from offset 4 give "a: 1\n".
  const std::string_view block = markdown.substr(kOpen.size(), close + 1 - kOpen.size());

  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) fail("front matter: libyaml");
  // The parser reads block in place, so the caller's text must outlive it.
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(block.data()),
                               block.size());
  yaml_document_t doc;
  if (!yaml_parser_load(&parser, &doc)) {
    fprintf(stderr, "front matter: %s\n%.*s", parser.problem ? parser.problem : "?",
            static_cast<int>(block.size()), block.data());
    fail("front matter: YAML that does not parse");
  }
  FrontMatterMap out;
  const yaml_node_t* root = yaml_document_get_root_node(&doc);
  if (root == nullptr || root->type != YAML_MAPPING_NODE) fail("front matter: not a mapping");
  for (yaml_node_pair_t* p = root->data.mapping.pairs.start; p < root->data.mapping.pairs.top;
       ++p) {
    std::string key = scalarText(yaml_document_get_node(&doc, p->key));
    // libyaml keeps repeated keys as separate pairs, so a duplicate shows only when emplace
    // refuses it.
    if (!out.emplace(std::move(key), valueOf(doc, yaml_document_get_node(&doc, p->value))).second)
      fail("front matter: a key twice");
  }
  yaml_document_delete(&doc);
  yaml_parser_delete(&parser);
  return out;
}

}  // namespace murmuro::fuzz
