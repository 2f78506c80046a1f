#include "writers/text_writer.h"

#include <cstddef>
#include <vector>

#include "base/build_config.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kWidth = 80;
constexpr int kQuoteWidth = 76;
constexpr std::size_t kRuleWidth = 60;

// White space that separates words: ASCII white space and the Unicode space
// separators, but not the no-break spaces (U+00A0, U+2007, U+202F), which are
// there precisely to keep two words on one line.
bool isBreakingSpace(char32_t c) {
  switch (c) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x0085: case 0x1680: case 0x2028: case 0x2029: case 0x205F: case 0x3000:
      return true;
    default:
      return (c >= 0x2000 && c <= 0x200A && c != 0x2007);
  }
}

// Simple (one-to-one) upper-case mapping for the scripts a title is likely to
// be written in: Latin, Greek, Cyrillic, Armenian and full-width Latin. Being
// one-to-one keeps the length, so the title's underline still matches it;
// characters without a simple mapping (ß among them) stay as they are.
char32_t toUpper(char32_t c) {
  auto pairedUpper = [](char32_t c, bool upperIsEven) {
    return ((c % 2 == 0) == upperIsEven) ? c : c - 1;
  };
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return pairedUpper(c, true);
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return pairedUpper(c, false);
  if ((c >= 0x3B1 && c <= 0x3CB)) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return pairedUpper(c, true);
  if (c >= 0x561 && c <= 0x586) return c - 0x30;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

std::string upperCase(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) appendUTF8(out, toUpper(decodeUTF8(text, pos)));
  return out;
}

std::size_t codePointCount(std::string_view text) { return toCodePoints(text).size(); }

// The text, a line end, the underline as long as the text and a blank line.
void appendUnderlined(std::string& out, const std::string& text, char mark) {
  out += text;
  out += kLineEnd;
  out.append(codePointCount(text), mark);
  out += kLineEnd;
  out += kLineEnd;
}

bool isListItem(const Block& b) { return b.Kind == BlockKind::kListItem || b.Kind == BlockKind::kNumberedItem; }

}  // namespace

std::string wrapText(std::string_view text, int width, std::string_view firstPrefix,
                     std::string_view nextPrefix) {
  // Words as (start, end) byte ranges with their lengths in code points.
  struct Word {
    std::size_t begin, end, length;
  };
  std::vector<Word> words;
  const std::string valid = validUTF8(text);
  for (std::size_t pos = 0; pos < valid.size();) {
    std::size_t start = pos;
    char32_t c = decodeUTF8(valid, pos);
    if (isBreakingSpace(c)) continue;
    if (words.empty() || words.back().end != start) words.push_back({start, start, 0});
    words.back().end = pos;
    ++words.back().length;
  }

  std::string out(firstPrefix);
  std::size_t lineLength = codePointCount(firstPrefix);
  const std::size_t nextLength = codePointCount(nextPrefix);
  const std::size_t limit = width < 0 ? 0 : static_cast<std::size_t>(width);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (i > 0 && lineLength + 1 + w.length > limit) {
      out += kLineEnd;
      out += nextPrefix;
      lineLength = nextLength;
    } else if (i > 0) {
      out += ' ';
      ++lineLength;
    }
    out.append(valid, w.begin, w.end - w.begin);
    lineLength += w.length;
  }
  return out;
}

std::string renderText(const Document& doc) {
  std::string out;
  bool afterList = false;
  for (const Block& b : doc.Blocks) {
    if (afterList && !isListItem(b)) out += kLineEnd;
    const std::string text = validUTF8(b.PlainText());
    const std::string indent(3 * static_cast<std::size_t>(b.Indent < 0 ? 0 : b.Indent), ' ');
    switch (b.Kind) {
      case BlockKind::kTitle:
        appendUnderlined(out, upperCase(text), '=');
        break;
      case BlockKind::kHeading1:
        appendUnderlined(out, text, '=');
        break;
      case BlockKind::kHeading2:
        appendUnderlined(out, text, '-');
        break;
      case BlockKind::kHeading3:
        out += text;
        out += kLineEnd;
        out += kLineEnd;
        break;
      case BlockKind::kParagraph:
      case BlockKind::kMeta:
        out += wrapText(text, kWidth, "", "");
        out += kLineEnd;
        out += kLineEnd;
        break;
      case BlockKind::kListItem:
        out += wrapText(text, kWidth, indent + " * ", indent + "   ");
        out += kLineEnd;
        break;
      case BlockKind::kNumberedItem: {
        const std::string prefix = indent + " " + std::to_string(b.Num) + ". ";
        out += wrapText(text, kWidth, prefix, std::string(prefix.size(), ' '));
        out += kLineEnd;
        break;
      }
      case BlockKind::kQuote:
        out += wrapText(text, kQuoteWidth, "    \"", "     ");
        out += '"';
        out += kLineEnd;
        out += kLineEnd;
        break;
      case BlockKind::kRule:
        out.append(kRuleWidth, '-');
        out += kLineEnd;
        out += kLineEnd;
        break;
    }
    afterList = isListItem(b);
  }

  while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
  out += kLineEnd;
  out += kLineEnd;
  out.append(kRuleWidth, '-');
  out += kLineEnd;
  out += kPublisherText;
  out += kLineEnd;
  return out;
}

}  // namespace murmuro
