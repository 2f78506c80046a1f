#include "base/json_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace murmuro {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What a byte starts, as the escaping loop reads it: a byte copied as it
// is, an ASCII byte written as an escape, the lead byte of a two-, three-
// or four-byte sequence, or a byte that starts nothing valid.
enum ByteClass : unsigned char { kPlain, kEscaped, kLead2, kLead3, kLead4, kInvalid };

constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&')
      t[c] = kEscaped;
    else if (c < 0x80)
      t[c] = kPlain;
    else if (c >= 0xC2 && c <= 0xDF)
      t[c] = kLead2;
    else if (c >= 0xE0 && c <= 0xEF)
      t[c] = kLead3;
    else if (c >= 0xF0 && c <= 0xF4)
      t[c] = kLead4;
    else
      t[c] = kInvalid;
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
// Each test sets a byte's top bit where the byte matches; '<' and '>' (like
// '"' and '&') differ in one bit, so one test covers both.
bool plainWord(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const auto zeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kTops; };
  const std::uint64_t special = (w & kTops) | ((w - kOnes * 0x20) & ~w & kTops) |
                                zeroByte((w | kOnes * 0x02) ^ (kOnes * '>')) |
                                zeroByte((w | kOnes * 0x04) ^ (kOnes * '&')) |
                                zeroByte(w ^ (kOnes * '\\'));
  return special == 0;
}

// How many of the `wanted` bytes from `p` (before `end`) continue the
// sequence that lead byte `b0` starts. Overlong forms, surrogates and
// values above U+10FFFF are refused at the second byte.
int continuation(const unsigned char* p, const unsigned char* end, unsigned char b0, int wanted) {
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  int n = 0;
  for (; n < wanted && p + n < end; ++n) {
    if (p[n] < lo || p[n] > hi) break;
    lo = 0x80, hi = 0xBF;
  }
  return n;
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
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
    const int wanted = kind == kLead2 ? 1 : kind == kLead3 ? 2 : kind == kLead4 ? 3 : 0;
    const int got = continuation(p + 1, end, c, wanted);
    if (kind != kInvalid && got == wanted) {
      // U+2028 and U+2029 end lines in some readers of JSON text.
      if (c == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
        flush();
        out += p[2] == 0xA8 ? "\\u2028" : "\\u2029";
        run = p += 3;
      } else {
        p += 1 + wanted;
      }
      continue;
    }
    // A broken sequence becomes one U+FFFD; the byte that broke it is read
    // again as the start of what follows.
    flush();
    out += kReplacement;
    run = p += 1 + got;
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

void JsonWriter::null() {
  separate();
  out_ += "null";
  needComma_ = true;
}

}  // namespace murmuro
