/*
 * Splits the input at newlines and decodes each line into a block, skipping lines under two bytes.
 * Two leading bytes set its kind and numbers, the rest its runs. The first block kept also names
 * the document.
 */
#include "fuzz/fuzz_document.h"

#include <optional>
#include <string_view>

#include "base/utf8.h"

namespace murmuro {

namespace {

constexpr std::string_view kKinds[] = {"title", "meta", "h1",    "h2", "h3",   "p",
                                       "li",    "oli",  "quote", "hr", "table"};

}  // namespace

Document documentFromBytes(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  Document doc;
  bool first = true;
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (line.size() < 2) continue;

    std::optional<BlockKind> kind =
        blockKindNamed(kKinds[static_cast<uint8_t>(line[0]) % std::size(kKinds)]);
    if (!kind) continue;
    Block b;
    b.kind = *kind;
    // Bits 0 and 1 seed the run styles, bits 2 and 3 are the indent, the high four the number:
    // 0x36 gives indent 1, number 3, an italic first run and a bold italic second.
    const uint8_t style = static_cast<uint8_t>(line[1]);
    b.indent = (style >> 2) & 3;
    b.num = style >> 4;
    std::string_view rest = line.substr(2);
    int n = 0;
    // A rule gets no runs; other kinds get at least one, perhaps empty.
    while (b.kind != BlockKind::kRule) {
      size_t sep = rest.find('\x01');
      Run r;
      r.text = validUTF8(rest.substr(0, sep));  // the model holds UTF-8
      r.bold = ((style + n) & 1) != 0;
      r.italic = ((style + n) & 2) != 0;
      b.runs.push_back(std::move(r));
      ++n;
      if (sep == std::string_view::npos) break;
      rest = rest.substr(sep + 1);
    }
    if (first) doc.title = b.plainText();
    first = false;
    doc.blocks.push_back(std::move(b));
  }
  return doc;
}

}  // namespace murmuro
