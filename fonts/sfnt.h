// The sfnt container of OpenType and TrueType font programs: big-endian
// numbers, and a file made of tables.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace murmuro {

// The tables of one face, by their four-letter tag.
using FontTables = std::map<std::string, std::string>;

// The sfnt versions: TrueType outlines, CFF outlines.
constexpr std::uint32_t kSfntTrueType = 0x00010000;
constexpr std::uint32_t kSfntCff = 0x4F54544F;  // "OTTO"

unsigned readU16(std::string_view s, std::size_t at);
std::uint32_t readU32(std::string_view s, std::size_t at);
void putU16(std::string& s, unsigned v);
void putU32(std::string& s, std::uint32_t v);

// The font file of `tables`, its directory sorted by tag, each table padded
// to four bytes; the checksum of the whole file in 'head' is left zero.
std::string sfntFile(std::uint32_t version, const FontTables& tables);

}  // namespace murmuro
