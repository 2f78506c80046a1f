#include "writers/markdown_writer.h"

#include <algorithm>

#include "base/build_config.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

std::string_view styleMark(const Run& r) {
  if (r.Bold && r.Italic) return "***";
  if (r.Bold) return "**";
  if (r.Italic) return "*";
  return "";
}

// Markdown marks do not work with white space just inside them, so the
// spaces of a styled run go outside its marks and other white space at its
// ends is dropped.
void appendRun(std::string& out, const Run& r) {
  const std::u32string text = toCodePoints(mdEscape(r.Text));
  std::size_t b = 0, e = text.size();
  while (b < e && isUnicodeSpace(text[b])) ++b;
  while (e > b && isUnicodeSpace(text[e - 1])) --e;
  if (b == e) {
    out += fromCodePoints(text);
    return;
  }
  std::size_t lead = 0, trail = 0;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  while (trail < text.size() && text[text.size() - 1 - trail] == ' ') ++trail;
  const std::string_view mark = styleMark(r);
  out.append(lead, ' ');
  out += mark;
  out += fromCodePoints(std::u32string_view(text).substr(b, e - b));
  out += mark;
  out.append(trail, ' ');
}

std::string indent(int level) { return std::string(2 * static_cast<std::size_t>(std::clamp(level, 0, 3)), ' '); }

}  // namespace

std::string mdEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '*' || c == '_' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string mdRuns(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) appendRun(out, r);
  return out;
}

std::string renderMarkdown(const Document& doc) {
  std::string out;
  auto line = [&out](std::string_view prefix, std::string_view body, std::string_view end) {
    out += prefix;
    out += body;
    out += end;
  };
  bool afterList = false;
  for (const Block& b : doc.Blocks) {
    const bool isList = b.Kind == BlockKind::kListItem || b.Kind == BlockKind::kNumberedItem;
    if (!isList && afterList) out += '\n';  // a blank line after a list
    switch (b.Kind) {
      case BlockKind::kTitle:
        line("# ", mdRuns(b.Runs), "\n\n");
        break;
      case BlockKind::kHeading1:
        line("## ", mdRuns(b.Runs), "\n\n");
        break;
      case BlockKind::kHeading2:
        line("### ", mdRuns(b.Runs), "\n\n");
        break;
      case BlockKind::kHeading3:
        line("#### ", mdRuns(b.Runs), "\n\n");
        break;
      case BlockKind::kParagraph:
        line("", mdRuns(b.Runs), "\n\n");
        break;
      case BlockKind::kMeta:
        line("*", mdEscape(b.PlainText()), "*\n\n");
        break;
      case BlockKind::kQuote:
        line("> ", mdRuns(b.Runs), "\n\n");
        break;
      case BlockKind::kListItem:
        line(indent(b.Indent), "- ", mdRuns(b.Runs));
        out += '\n';
        break;
      case BlockKind::kNumberedItem:
        line(indent(b.Indent), std::to_string(b.Num), ". ");
        line("", mdRuns(b.Runs), "\n");
        break;
      case BlockKind::kRule:
        out += "---\n\n";
        break;
    }
    afterList = isList;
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
