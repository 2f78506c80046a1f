#include "writers/markdown_writer.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/build_config.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

std::string_view styleMark(const Run& r) {
  if (r.bold && r.italic) return "***";
  if (r.bold) return "**";
  if (r.italic) return "*";
  return "";
}

// Markdown marks do not work with white space just inside them, so the
// spaces of a styled run go outside its marks and other white space at its
// ends is dropped.
void appendRun(std::string& out, const Run& r) {
  const std::string text = validUTF8(mdEscape(r.text));
  const std::string_view inner = trimSpace(text);
  if (inner.empty()) {
    out += text;
    return;
  }
  const std::size_t lead = text.find_first_not_of(' ');
  const std::size_t trail = text.size() - 1 - text.find_last_not_of(' ');
  const std::string_view mark = styleMark(r);
  out.append(lead, ' ');
  out += mark;
  out += inner;
  out += mark;
  out.append(trail, ' ');
}

std::string indent(int level) {
  return std::string(2 * static_cast<std::size_t>(std::clamp(level, 0, 3)), ' ');
}

bool isHexDigit(char32_t c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether text[at], an "&", starts what CommonMark reads as a character
// reference: "&name;", "&#123;" or "&#x1F;".
bool startsEntity(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  bool (*allowed)(char32_t) = isAsciiLetterOrDigit;
  if (i < text.size() && text[i] == '#') {
    ++i;
    allowed = isAsciiDigit;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      ++i;
      allowed = isHexDigit;
    }
  }
  const std::size_t first = i;
  while (i < text.size() && allowed(text[i])) ++i;
  return i > first && i < text.size() && text[i] == ';';
}

// Whether text[at], a "<", could open raw HTML or an autolink: a letter (a
// tag or a scheme), "/" (a closing tag), "!" (a comment or declaration) or
// "?" (a processing instruction) follows.
bool opensTag(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return false;
  const char next = text[at + 1];
  return isAsciiLetter(next) || next == '/' || next == '!' || next == '?';
}

// Whether text[at], a "]", could close a link's text: a destination "(", a
// reference "[" or a definition's ":" follows, or the text ends (the next
// run may go on with one). With every such "]" escaped no link can form,
// whatever the "[" before it.
bool closesLink(std::string_view text, std::size_t at) {
  return at + 1 >= text.size() || text[at + 1] == '(' || text[at + 1] == '[' || text[at + 1] == ':';
}

bool isSpaceOrEnd(std::string_view text, std::size_t at) {
  return at >= text.size() || text[at] == ' ' || text[at] == '\t';
}

// A block's text with its start kept from being read as structure: leading
// white space dropped (four spaces make a code block), and a backslash
// before a heading's "#", a quote's ">", a list's "-", "+" or "1." (up to
// nine digits, then "." or ")"), a rule's "--" or a task box "[ ]". Stars
// and underscores are escaped everywhere already.
std::string escapeBlockStart(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string out;
  if (text.empty()) return out;
  const char c = text.front();
  const bool taskBox = c == '[' && text.size() > 2 && text[2] == ']' &&
                       (text[1] == ' ' || text[1] == 'x' || text[1] == 'X');
  if (c == '#' || c == '>' || taskBox || ((c == '-' || c == '+') && isSpaceOrEnd(text, 1)) ||
      (c == '-' && text.size() > 1 && text[1] == '-')) {
    out += '\\';
  } else if (isAsciiDigit(c)) {
    std::size_t digits = 0;
    while (digits < text.size() && isAsciiDigit(text[digits])) ++digits;
    if (digits <= 9 && digits < text.size() && (text[digits] == '.' || text[digits] == ')') &&
        isSpaceOrEnd(text, digits + 1)) {
      out.append(text.substr(0, digits));
      out += '\\';
      text.remove_prefix(digits);
    }
  }
  out += text;
  return out;
}

// A heading's text, which is inline only: leading white space dropped, and
// what readers would strip as a closing sequence ("#"s alone or after white
// space at its end) kept as text.
std::string escapeHeading(std::string_view runs) {
  while (!runs.empty() && (runs.front() == ' ' || runs.front() == '\t')) runs.remove_prefix(1);
  std::string text(runs);
  std::size_t hashes = text.size();
  while (hashes > 0 && text[hashes - 1] == '#') --hashes;
  if (hashes < text.size() &&
      (hashes == 0 || text[hashes - 1] == ' ' || text[hashes - 1] == '\t')) {
    text.insert(hashes, 1, '\\');
  }
  return text;
}

}  // namespace

std::string mdEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
      case '*':
      case '_':
      case '`':
      case '~':
        out += '\\';
        break;
      case '<':
        if (opensTag(text, i)) out += '\\';
        break;
      case '&':
        if (startsEntity(text, i)) out += '\\';
        break;
      case ']':
        if (closesLink(text, i)) out += '\\';
        break;
      case '\r':  // a line break would end the block or start a new one
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        [[fallthrough]];
      case '\n':
        out += ' ';
        continue;
      default:
        break;
    }
    out += c;
  }
  return out;
}

std::string mdRuns(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) appendRun(out, r);
  return out;
}

std::string renderMarkdown(const Document& doc, const MarkdownOptions& options) {
  std::string out;
  auto line = [&out](std::string_view prefix, std::string_view body, std::string_view end) {
    out += prefix;
    out += body;
    out += end;
  };
  bool afterList = false;
  for (const Block& b : doc.blocks) {
    if (!isListItem(b) && afterList) out += '\n';  // a blank line after a list
    const auto text = [&b] { return escapeBlockStart(mdRuns(b.runs)); };
    const auto heading = [&b] { return escapeHeading(mdRuns(b.runs)); };
    switch (b.kind) {
      case BlockKind::kTitle:
        line("# ", heading(), "\n\n");
        break;
      case BlockKind::kHeading1:
        line("## ", heading(), "\n\n");
        break;
      case BlockKind::kHeading2:
        line("### ", heading(), "\n\n");
        break;
      case BlockKind::kHeading3:
        line("#### ", heading(), "\n\n");
        break;
      case BlockKind::kParagraph:
        line("", text(), "\n\n");
        break;
      case BlockKind::kMeta:
        line("*", mdEscape(trimSpace(b.plainText())), "*\n\n");
        break;
      case BlockKind::kQuote:
        line("> ", text(), "\n\n");
        break;
      case BlockKind::kListItem:
        line(indent(b.indent), "- ", text());
        out += '\n';
        break;
      case BlockKind::kTaskItem:
        line(indent(b.indent), options.taskLines ? "- [ ] " : "- ", text());
        out += '\n';
        break;
      case BlockKind::kNumberedItem:
        line(indent(b.indent), std::to_string(b.num), ". ");
        line("", text(), "\n");
        break;
      case BlockKind::kRule:
        out += "---\n\n";
        break;
    }
    afterList = isListItem(b);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += "\n\n---\n\n[";
  out += kPublisherText;
  out += "](";
  out += kPublisherURL;
  out += ")\n";
  return out;
}

}  // namespace murmuro
