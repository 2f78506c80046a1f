#include "base/json_writer.h"

namespace murmuro {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes that ASCII runs are copied past: everything below 0x80 except what
// is escaped.
constexpr bool plainASCII(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void appendEscapedASCII(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
  out.append(escaped, sizeof escaped);
}

// The allowed range of the byte after lead byte `b0` of a sequence of
// `length` bytes (overlong forms, surrogates and values above U+10FFFF are
// refused at the second byte).
void secondByteRange(unsigned char b0, unsigned char& lo, unsigned char& hi) {
  lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
}

int sequenceLength(unsigned char b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
  if (b0 >= 0xE0 && b0 <= 0xEF) return 3;
  if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
  return 0;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out += '"';
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = i;
    while (run < s.size() && plainASCII(byte(run))) ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      if (b0 == '<' || b0 == '>' || b0 == '&') {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[b0 >> 4], kHex[b0 & 15]};
        out.append(escaped, sizeof escaped);
      } else {
        appendEscapedASCII(out, b0);
      }
      ++i;
      continue;
    }
    const int length = sequenceLength(b0);
    if (length == 0) {  // not a lead byte: replaced alone
      out += kReplacement;
      ++i;
      continue;
    }
    // The sequence's valid bytes so far; a byte that breaks it is read
    // again as the start of what follows.
    int valid = 1;
    unsigned char lo, hi;
    secondByteRange(b0, lo, hi);
    while (valid < length && i + valid < s.size()) {
      const unsigned char b = byte(i + valid);
      if (b < lo || b > hi) break;
      lo = 0x80, hi = 0xBF;
      ++valid;
    }
    if (valid < length) {
      out += kReplacement;
      i += valid;
      continue;
    }
    if (b0 == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      out += byte(i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.data() + i, length);
    }
    i += length;
  }
  out += '"';
}

void JsonWriter::separate() {
  if (needComma_) out_ += ',';
}

void JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  needComma_ = false;
}

void JsonWriter::close(char bracket) {
  out_ += bracket;
  needComma_ = true;
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendJSONString(out_, name);
  out_ += ':';
  needComma_ = false;
}

void JsonWriter::string(std::string_view text) {
  separate();
  appendJSONString(out_, text);
  needComma_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  needComma_ = true;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
  needComma_ = true;
}

}  // namespace murmuro
