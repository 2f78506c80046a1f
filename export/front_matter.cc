#include "export/front_matter.h"

#include <cmath>
#include <cstdio>

#include "base/ascii.h"
#include "base/timestamp.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

// Outside what YAML accepts in a stream, or invisible: written as escapes.
bool needsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
         (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}

std::string line(std::string_view name, std::string_view value) {
  return std::string(name) + ": " + std::string(value) + "\n";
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
      out += "\\ufffd";  // a byte that is not UTF-8
    } else {
      out.append(s.substr(start, pos - start));
    }
  }
  return out + "\"";
}

std::string itemFrontMatter(const Item& item) {
  std::string out = "---\n" + line("title", yamlQuoted(item.title));
  if (!item.start.isZero()) {
    out += line("date", yamlQuoted(dateText(inLocalZone(item.start))));
    out += line("start", yamlQuoted(rfc3339(inLocalZone(item.start))));
  }
  if (item.end) {
    out += line("end", yamlQuoted(rfc3339(inLocalZone(*item.end))));
    if (!item.start.isZero()) {
      out +=
          line("duration", std::to_string(std::lround(secondsBetween(item.start, *item.end) / 60)));
    }
  }
  out += line("source", yamlQuoted(item.source));
  out += line("kind", yamlQuoted(item.kind));
  out += line("id", yamlQuoted(item.id));
  out += line("tags", "[\"conversation\", " + yamlQuoted(lowerASCII(item.source)) + "]");
  return out + "---\n\n";
}

std::string collectionFrontMatter(std::string_view title, std::string_view from,
                                  std::string_view to, std::size_t items) {
  std::string out = "---\n" + line("title", yamlQuoted(title));
  if (!from.empty()) out += line("date", yamlQuoted(from));
  if (!from.empty()) out += line("from", yamlQuoted(from));
  if (!to.empty()) out += line("to", yamlQuoted(to));
  out += line("items", std::to_string(items));
  return out + line("tags", "[\"conversation\"]") + "---\n\n";
}

}  // namespace murmuro
