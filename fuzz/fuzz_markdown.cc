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
      if (valid && validUTF8(r.Text) != r.Text) abort();
  };

  for (const Block& b : parseMarkdown(text, baseLevel)) {
    checkRuns(b.Runs);
    // The reader makes no titles and no meta lines; those are assembly's.
    if (b.Kind == BlockKind::kTitle || b.Kind == BlockKind::kMeta) abort();
    if (b.Indent < 0 || b.Indent > 3) abort();
    if (b.Kind == BlockKind::kRule && !b.Runs.empty()) abort();
  }
  checkRuns(parseInline(text));
  return 0;
}
