// Raw Deflate streams (no zlib or gzip framing) at zlib's default level, as
// ZIP entries hold them and PDF streams hold them inside zlib framing.
// Compressors are kept in a pool shared by all threads and reset between
// uses, each with a buffer of its own to compress into, so a call costs no
// set-up and its result no spare capacity. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

// How a compressed piece ends.
enum class DeflateEnd {
  kFinal,  // with the stream's final block
  kOpen,   // byte-aligned after a sync flush, with no final block: more
           // blocks may follow (a stored block, another raw stream, or one
           // compressed with this piece's end as its dictionary)
};

// How far back in the data a match reaches.
inline constexpr std::size_t kDeflateWindow = 32 << 10;

// Appends `data` compressed to `out`, reserving room for `spare` bytes more
// beyond it: as one stream, or with `dictionary` (the bytes that come before
// `data` in a longer stream, of which the last kDeflateWindow count) as what
// its matches may reach back into, so that the result can follow the
// compressed bytes before it. An
// error, and `out` unchanged, when zlib cannot work (out of memory) or
// `data` is 4 GiB or more.
Error appendDeflated(std::string& out, std::string_view data, DeflateEnd end = DeflateEnd::kFinal,
                     std::size_t spare = 0, std::string_view dictionary = {});

}  // namespace murmuro
