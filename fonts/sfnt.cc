/*
 * Reads and writes big-endian numbers in byte strings and assembles tables into a font file.
 * Directory and padded bodies grow side by side in one pass, so each entry can record where its
 * table will land.
 */
#include "fonts/sfnt.h"

namespace murmuro {
namespace {

// The sum of the table's big-endian 32-bit words, the last padded with zeros.
std::uint32_t checksum(std::string_view data) {
  // Unsigned arithmetic wraps modulo 2^32; absent bytes of the last word add nothing, which equals
  // zero padding.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    sum += static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (24 - 8 * (i % 4));
  }
  return sum;
}

}  // namespace

// Does no bounds check: the caller guarantees that at + 1 is inside `s`.
unsigned readU16(std::string_view s, std::size_t at) {
  return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

std::uint32_t readU32(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(readU16(s, at)) << 16) | readU16(s, at + 2);
}

void putU16(std::string& s, unsigned v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

void putU32(std::string& s, std::uint32_t v) {
  putU16(s, v >> 16);
  putU16(s, v & 0xFFFF);
}

std::string sfntFile(std::uint32_t version, const FontTables& tables) {
  const unsigned n = static_cast<unsigned>(tables.size());
  // The largest power of two not above n: 9 tables give power 8 and log2 3, so the fields are 128,
  // 3 and 16.
  unsigned power = 1, log2 = 0;
  while (power * 2 <= n) power *= 2, ++log2;
  std::string out;
  putU32(out, version);
  putU16(out, n);
  putU16(out, power * 16);
  putU16(out, log2);
  putU16(out, n * 16 - power * 16);
  const std::size_t offset = 12 + 16 * tables.size();
  std::string body;
  for (const auto& [tag, table] : tables) {
    const std::string* data = &table;
    std::string head;
    if (tag == "head" && table.size() >= 12) {
      // The whole-file checksum is left for readers to ignore.
      head = table;
      head.replace(8, 4, 4, '\0');
      data = &head;
    }
    out += tag;
    putU32(out, checksum(*data));
    putU32(out, static_cast<std::uint32_t>(offset + body.size()));
    // The unpadded length; padding shows only in the next table's offset.
    putU32(out, static_cast<std::uint32_t>(data->size()));
    body += *data;
    body.resize((body.size() + 3) / 4 * 4, '\0');
  }
  return out + body;
}

}  // namespace murmuro
