#include "base/json_writer.h"

#include <array>
#include <cstdint>

#include "base/utf8.h"
#include "base/word_bytes.h"

namespace murmuro {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a byte is to the escaping loop: copied as it is, written as an
// escape, or the start of a sequence beyond ASCII.
enum ByteClass : unsigned char { kPlain, kEscaped, kBeyondASCII };

constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&')
      t[c] = kEscaped;
    else if (c < 0x80)
      t[c] = kPlain;
    else
      t[c] = kBeyondASCII;
  }
  return t;
}();

// The escape of each escaped ASCII byte: the short forms where JSON has
// them, else \u00xx.
struct Escape {
  unsigned char length;
  char text[6];
};

constexpr std::array<Escape, 128> kEscapes = [] {
  constexpr char hex[] = "0123456789abcdef";
  std::array<Escape, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = {6, {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]}};
  const auto shortForm = [&](char c, char letter) { t[c] = {2, {'\\', letter}}; };
  shortForm('"', '"');
  shortForm('\\', '\\');
  shortForm('\b', 'b');
  shortForm('\f', 'f');
  shortForm('\n', 'n');
  shortForm('\r', 'r');
  shortForm('\t', 't');
  return t;
}();

// Eight bytes at once: true when none of them is escaped or outside ASCII.
// '<' and '>' (like '"' and '&') differ in one bit, so one test covers both.
bool plainWord(const unsigned char* p) {
  const std::uint64_t w = loadWord(p);
  return (anyNonASCII(w) | anyByteBelow(w, 0x20) | anyByteIs(w | kEachByte * 0x02, '>') |
          anyByteIs(w | kEachByte * 0x04, '&') | anyByteIs(w, '\\')) == 0;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out += '"';
  const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = begin + s.size();
  const unsigned char* p = begin;
  // Bytes that need no change are copied in runs, valid UTF-8 included; a
  // run ends only where something is written in place of the input.
  const unsigned char* run = p;
  const auto flush = [&] { out.append(reinterpret_cast<const char*>(run), p - run); };
  while (p < end) {
    while (end - p >= 8 && plainWord(p)) p += 8;
    if (p == end) break;
    const unsigned char c = *p;
    const ByteClass kind = kClasses[c];
    if (kind == kPlain) {
      ++p;
      continue;
    }
    if (kind == kEscaped) {
      flush();
      out.append(kEscapes[c].text, kEscapes[c].length);
      run = ++p;
      continue;
    }
    const SequenceSpan seq = sequenceAt(s, static_cast<std::size_t>(p - begin));
    if (seq.wanted > 1 && seq.formed == seq.wanted) {
      // U+2028 and U+2029 end lines in some readers of JSON text.
      if (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        flush();
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        run = p += 3;
      } else {
        p += seq.wanted;
      }
      continue;
    }
    // A broken sequence becomes one U+FFFD; the byte that broke it is read
    // again as the start of what follows.
    flush();
    out += kReplacement;
    run = p += seq.formed;
  }
  flush();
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

void JsonWriter::number(unsigned long long value) {
  separate();
  out_ += std::to_string(value);
  needComma_ = true;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
  needComma_ = true;
}

}  // namespace murmuro
