// Tests on eight bytes at once, for scanners that pass over long runs of
// plain text: a word is read with loadWord, and each test is nonzero
// exactly when some byte of it matches (which byte, a byte loop finds).
#pragma once

#include <cstdint>
#include <cstring>

namespace murmuro {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;
inline constexpr std::uint64_t kTopBits = 0x8080808080808080;

inline std::uint64_t loadWord(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Some byte is zero.
constexpr std::uint64_t anyZeroByte(std::uint64_t w) { return (w - kEachByte) & ~w & kTopBits; }

// Some byte is `c`.
constexpr std::uint64_t anyByteIs(std::uint64_t w, unsigned char c) {
  return anyZeroByte(w ^ (kEachByte * c));
}

// Some byte is below `limit` (at most 0x80).
constexpr std::uint64_t anyByteBelow(std::uint64_t w, unsigned char limit) {
  return (w - kEachByte * limit) & ~w & kTopBits;
}

// Some byte is outside ASCII.
constexpr std::uint64_t anyNonASCII(std::uint64_t w) { return w & kTopBits; }

}  // namespace murmuro
