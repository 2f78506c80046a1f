// Tests on eight bytes at once, for scanners that pass over long runs of
// plain text: a word is read with loadWord, and each test is nonzero
// exactly when some byte of it matches (which byte, a byte loop finds).
#pragma once

#include <bit>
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

// The top bit of each byte that is in [lo, hi] (both below 0x80), and of no
// other: exact per byte, so firstMarkedByte can say which.
constexpr std::uint64_t bytesInRange(std::uint64_t w, unsigned char lo, unsigned char hi) {
  // With the top bits cleared, adding lifts a byte's top bit exactly when it
  // is at least the bound, without carries into the next byte.
  const std::uint64_t low = w & ~kTopBits;
  return (low + kEachByte * (0x80 - lo)) & ~(low + kEachByte * (0x7F - hi)) & ~w & kTopBits;
}

// The ASCII letters and digits.
constexpr std::uint64_t asciiLetterOrDigitBytes(std::uint64_t w) {
  return bytesInRange(w | kEachByte * 0x20, 'a', 'z') | bytesInRange(w, '0', '9');
}

// One bit for each byte marked in `marks` (a mask of top bits): bit k for
// the k-th byte in memory order.
inline std::uint8_t markedBytesAsBits(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    // The multiplication gathers the bytes' lowest bits in the top byte.
    return static_cast<std::uint8_t>(((marks >> 7) * 0x0102040810204080u) >> 56);
  }
  std::uint8_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= ((marks >> (63 - 8 * k)) & 1) << k;
  return bits;
}

// Which byte, counted in memory order, is the first one marked in `marks`
// (a mask of top bits, not zero).
inline int firstMarkedByte(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
  return std::countl_zero(marks) / 8;
}

}  // namespace murmuro
