/*
 * Builds each escaped text in a new string. cQuoted judges single bytes, while xmlEscape stops
 * only at bytes that need a decision and decodes from there.
 */
#include "base/escapes.h"

#include <cstdio>

#include "base/utf8.h"

namespace murmuro {

std::string cQuoted(std::string_view s) {
  std::string out = "\"";
  // Bytes from 0x80 up are copied; the cast below keeps them from comparing as negative, and so as
  // controls, where char is signed.
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // Plain ASCII is copied in runs; a valid sequence is copied as it
    // stands rather than decoded and encoded again.
    std::size_t run = pos;
    while (run < text.size()) {
      const auto b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>' || b == '"') break;
      ++run;
    }
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size()) break;
    const std::size_t start = pos;
    // Moves pos past what it read, which keeps the loop advancing; start still marks where it
    // began.
    const char32_t c = decodeUTF8(text, pos);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out += ' ';
        break;
      default:
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
        // ASCII that reaches this case was dropped above, so one byte here is invalid; a U+FFFD
        // already in the text spans three.
        if (pos - start == 1) {
          appendUTF8(out, c);  // a stray byte, read as U+FFFD
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  return out;
}

}  // namespace murmuro
