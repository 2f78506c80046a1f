// Fuzzes the Markdown reader: block structure and inline styling. Checks
// that every block has a known kind and sane numbers, and that no run text
// is invalid UTF-8 when the input was valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "document/markdown.h"

using namespace murmuro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int baseLevel = data[0] % 4;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Marks are removed, never bytes split: valid input gives valid runs.
  const bool valid = validUTF8(text) == text;
  auto checkRuns = [valid](const std::vector<Run>& runs) {
    for (const Run& r : runs)
      if (valid && validUTF8(r.text) != r.text) abort();
  };

  for (const Block& b : parseMarkdown(text, baseLevel)) {
    checkRuns(b.runs);
    // The reader makes no titles and no meta lines; those are assembly's.
    if (b.kind == BlockKind::kTitle || b.kind == BlockKind::kMeta) abort();
    if (b.indent < 0 || b.indent > 3) abort();
    if (b.kind == BlockKind::kRule && !b.runs.empty()) abort();
  }
  checkRuns(parseInline(text));
  return 0;
}
