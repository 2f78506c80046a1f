/*
 * Builds the YAML block that opens a Markdown file, for one item or for a collection of them. Both
 * builders append line after line to one string, so the order of their statements is the order of
 * the fields. The helper that joins name and value does no quoting: texts must go through
 * yamlQuoted first, while numbers and finished lists go in bare. Tags the user set are filled in
 * with service names, cleaned by noteTag and freed of repeats.
 */
#include "export/front_matter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/timestamp.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

// Outside what YAML accepts in a stream, or invisible: written as escapes.
bool needsEscape(char32_t c) {
  // None of these code points is above U+FFFF, so yamlQuoted can write them with four hexadecimal
  // digits. Line breaks fall under the first test, which keeps a title of two lines on one line.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
         (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}

std::string line(std::string_view name, std::string_view value) {
  return std::string(name) + ": " + std::string(value) + "\n";
}

// A block list of quoted texts; "[]" when there are none.
std::string listLines(std::string_view name, const std::vector<std::string_view>& values) {
  // A name with nothing after it would read as null in YAML, not as an empty list.
  if (values.empty()) return line(name, "[]");
  std::string out = std::string(name) + ":\n";
  for (std::string_view v : values) out += "  - " + yamlQuoted(v) + "\n";
  return out;
}

bool isTagPunctuation(char c) {
  return static_cast<unsigned char>(c) < 0x80 && !isAsciiLetterOrDigit(c) && c != '_' && c != '/';
}

// The tags line: `tags` with "{service}" as each of `services` in lower
// case, cleaned, each once.
std::string tagsLine(const std::vector<std::string>& tags,
                     const std::vector<std::string_view>& services) {
  std::vector<std::string> made;
  auto add = [&made](std::string_view tag) {
    // Repeats are looked for after cleaning, so "#work" and "work" give one tag; letter case still
    // tells tags apart.
    std::string t = noteTag(tag);
    if (!t.empty() && std::find(made.begin(), made.end(), t) == made.end()) made.push_back(t);
  };
  constexpr std::string_view kService = "{service}";
  for (const std::string& tag : tags) {
    const std::size_t at = tag.find(kService);
    if (at == std::string::npos) {
      add(tag);
      continue;
    }
    // For services "Alpha" and "Beta", "from/{service}" becomes "from/alpha" and "from/beta". Each
    // round starts from a fresh copy, since `at` is an offset into the tag as set. With no
    // services such a tag yields nothing.
    for (std::string_view service : services) {
      std::string t = tag;
      t.replace(at, kService.size(), lowerASCII(service));
      add(t);
    }
  }
  std::string out = "[";
  for (const std::string& t : made) out += (out.size() > 1 ? ", " : "") + yamlQuoted(t);
  return line("tags", out + "]");
}

}  // namespace

std::string yamlQuoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = decodeUTF8(s, pos);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (needsEscape(c)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else if (c == kReplacementChar && pos - start == 1) {
      // A U+FFFD that really stands in the text takes three bytes and is copied below; a length of
      // one tells the stray byte apart.
      out += "\\ufffd";  // a byte that is not UTF-8
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out + "\"";
}

// "#Project  X!" becomes "Project-X": the "#" comes before anything is kept and leaves no dash,
// the two spaces leave one, and the dash due after "!" is never written because nothing follows.
std::string noteTag(std::string_view tag) {
  std::string out;
  bool dash = false;  // a dash is due before the next character kept
  for (std::size_t pos = 0; pos < tag.size();) {
    const std::size_t start = pos;
    // The test below compares c with 0x80 before narrowing it to char: U+0421 would otherwise lose
    // its high bits and pass for "!".
    const char32_t c = decodeUTF8(tag, pos);
    // Every space, not only ASCII's: a tag ends at the first a notes app sees.
    if (isUnicodeSpace(c) || (c < 0x80 && isTagPunctuation(static_cast<char>(c)))) {
      dash = !out.empty();
      continue;
    }
    if (dash) out += '-';
    dash = false;
    out.append(tag.substr(start, pos - start));
  }
  return out;
}

std::string itemFrontMatter(const Item& item, const FrontMatterOptions& options) {
  std::string out = "---\n" + line("title", yamlQuoted(item.title));
  if (!item.start.isZero()) {
    out += line("date", yamlQuoted(dateText(inLocalZone(item.start))));
    out += line("start", yamlQuoted(rfc3339(inLocalZone(item.start))));
  }
  if (item.end) {
    out += line("end", yamlQuoted(rfc3339(inLocalZone(*item.end))));
    // A duration needs both ends, so an item with a zero start gets none even when its end is
    // known.
    if (!item.start.isZero()) {
      out +=
          line("duration", std::to_string(std::lround(secondsBetween(item.start, *item.end) / 60)));
    }
  }
  out += line("source", yamlQuoted(item.source));
  out += line("kind", yamlQuoted(item.kind));
  out += line("id", yamlQuoted(item.id));
  if (options.lists) {
    out += listLines("action_items", std::vector<std::string_view>(item.actionItems.begin(),
                                                                   item.actionItems.end()));
  }
  if (options.tags.empty()) {
    out += line("tags", "[\"conversation\", " + yamlQuoted(lowerASCII(item.source)) + "]");
  } else {
    out += tagsLine(options.tags, {item.source});
  }
  return out + "---\n\n";
}

std::string collectionFrontMatter(std::string_view title, std::string_view from,
                                  std::string_view to, const std::vector<const Item*>& items,
                                  const FrontMatterOptions& options) {
  std::string out = "---\n" + line("title", yamlQuoted(title));
  if (!from.empty()) out += line("date", yamlQuoted(from));
  if (!from.empty()) out += line("from", yamlQuoted(from));
  if (!to.empty()) out += line("to", yamlQuoted(to));
  out += line("items", std::to_string(items.size()));
  if (options.lists) {
    std::vector<std::string_view> titles, actions;
    for (const Item* item : items) {
      titles.push_back(item->title);
      actions.insert(actions.end(), item->actionItems.begin(), item->actionItems.end());
    }
    out += listLines("conversations", titles) + listLines("action_items", actions);
  }
  if (options.tags.empty()) return out + line("tags", "[\"conversation\"]") + "---\n\n";
  std::vector<std::string_view> services;
  // Services are compared as written here, in order of first appearance; two that differ only in
  // letter case meet again in tagsLine, which drops the repeat after lowering them.
  for (const Item* item : items) {
    if (std::find(services.begin(), services.end(), item->source) == services.end())
      services.push_back(item->source);
  }
  return out + tagsLine(options.tags, services) + "---\n\n";
}

}  // namespace murmuro
