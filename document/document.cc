/*
 * Translates block kinds to and from their short names through one table, and sorts the list kinds
 * into bulleted and numbered.
 */
#include "document/document.h"

#include <utility>

namespace murmuro {
namespace {

// Both lookups scan this table, so names and kinds must each appear once. The compiler won't
// report a kind left out here.
constexpr std::pair<std::string_view, BlockKind> kNames[] = {
    {"title", BlockKind::kTitle}, {"meta", BlockKind::kMeta},        {"h1", BlockKind::kHeading1},
    {"h2", BlockKind::kHeading2}, {"h3", BlockKind::kHeading3},      {"p", BlockKind::kParagraph},
    {"li", BlockKind::kListItem}, {"oli", BlockKind::kNumberedItem}, {"quote", BlockKind::kQuote},
    {"hr", BlockKind::kRule},     {"task", BlockKind::kTaskItem},
};

}  // namespace

std::optional<BlockKind> blockKindNamed(std::string_view name) {
  for (const auto& [known, kind] : kNames) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

bool isListItem(const Block& b) { return isBulletItem(b) || b.kind == BlockKind::kNumberedItem; }

bool isBulletItem(const Block& b) {
  return b.kind == BlockKind::kListItem || b.kind == BlockKind::kTaskItem;
}

std::string_view blockKindName(BlockKind kind) {
  for (const auto& [name, known] : kNames) {
    if (known == kind) return name;
  }
  // Reached only by a kind without a row in the table.
  return {};
}

}  // namespace murmuro
