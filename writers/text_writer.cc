/*
 * Builds the whole file in one pass over the document's blocks, appending to a single string.
 * renderText makes each block's text valid UTF-8, then either collapses it to one line, for titles
 * and headings, or hands it to wrapText with prefixes that carry the indent and the marker. Each
 * case writes its own line ends: list items end with one so that they stay together, the other
 * kinds with a blank line. The flag afterList carries the blank line a list still owes to the
 * block that follows it.
 */
#include "writers/text_writer.h"

#include <cstddef>
#include <vector>

#include "base/build_config.h"
#include "base/utf8.h"
#include "writers/case_and_width.h"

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
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x0085:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (c >= 0x2000 && c <= 0x200A && c != 0x2007);
  }
}

std::size_t codePointCount(std::string_view text) { return toCodePoints(text).size(); }

// A heading's text on one line: its line breaks and other white space
// collapsed to single spaces, the ends trimmed.
std::string oneLine(std::string_view text) {
  std::string out;
  bool space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decodeUTF8(text, pos);
    if (isBreakingSpace(c)) {
      // Only noted here and written before the next visible character, so white space at either
      // end never reaches the output: " a \n b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    appendUTF8(out, c);
  }
  return out;
}

// The text, a line end, the underline as wide as the text shows and a blank
// line.
void appendUnderlined(std::string& out, const std::string& text, char mark) {
  out += text;
  out += kLineEnd;
  out.append(displayWidth(text), mark);
  out += kLineEnd;
  out += kLineEnd;
}

}  // namespace

std::string wrapText(std::string_view text, int width, std::string_view firstPrefix,
                     std::string_view nextPrefix) {
  // Words as (start, end) byte ranges with their lengths in code points.
  struct Word {
    std::size_t begin, end, length;
  };
  std::vector<Word> words;
  // The byte offsets in `words` index this copy, not `text`: replacing invalid bytes can shift
  // everything after them.
  const std::string valid = validUTF8(text);
  for (std::size_t pos = 0; pos < valid.size();) {
    std::size_t start = pos;
    char32_t c = decodeUTF8(valid, pos);
    if (isBreakingSpace(c)) continue;
    // A gap between the last word's end and this character means white space was skipped, so a new
    // word starts; otherwise the last one grows.
    if (words.empty() || words.back().end != start) words.push_back({start, start, 0});
    words.back().end = pos;
    ++words.back().length;
  }

  std::string out(firstPrefix);
  std::size_t lineLength = codePointCount(firstPrefix);
  const std::size_t nextLength = codePointCount(nextPrefix);
  // A negative width would turn into a huge unsigned limit; as 0 it puts each word on its own
  // line.
  const std::size_t limit = width < 0 ? 0 : static_cast<std::size_t>(width);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    // The 1 is the joining space. With width 3, "a b" makes 1 + 1 + 1 = 3 and fits; "c" would make
    // 5 and moves down. The first word always stays beside firstPrefix, however long.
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
  for (const Block& b : doc.blocks) {
    if (afterList && !isListItem(b)) out += kLineEnd;
    const std::string text = validUTF8(b.plainText());
    const std::string indent(3 * static_cast<std::size_t>(b.indent < 0 ? 0 : b.indent), ' ');
    switch (b.kind) {
      case BlockKind::kTitle:
        appendUnderlined(out, upperCase(oneLine(text)), '=');
        break;
      case BlockKind::kHeading1:
        appendUnderlined(out, oneLine(text), '=');
        break;
      case BlockKind::kHeading2:
        appendUnderlined(out, oneLine(text), '-');
        break;
      case BlockKind::kHeading3:
        out += oneLine(text);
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
      case BlockKind::kTaskItem:
        out += wrapText(text, kWidth, indent + " * ", indent + "   ");
        out += kLineEnd;
        break;
      case BlockKind::kNumberedItem: {
        const std::string prefix = indent + " " + std::to_string(b.num) + ". ";
        // The prefix is ASCII, so its byte count is its width: number 12 without indent gives "
        // 12. " and five spaces under it.
        out += wrapText(text, kWidth, prefix, std::string(prefix.size(), ' '));
        out += kLineEnd;
        break;
      }
      case BlockKind::kQuote:
        out += wrapText(text, kQuoteWidth, "    \"", "     ");
        // Added after wrapping and so not counted: a full last line reaches 77 characters, still
        // under kWidth.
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
  // With the last block's line ends stripped, exactly one blank line precedes the rule, whether
  // the document ended in a list item or a paragraph.
  out += kLineEnd;
  out += kLineEnd;
  out.append(kRuleWidth, '-');
  out += kLineEnd;
  out += kPublisherText;
  out += kLineEnd;
  return out;
}

}  // namespace murmuro
