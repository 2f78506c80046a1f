// Raw Deflate streams (no zlib or gzip framing) at zlib's default level, as
// ZIP entries hold them and PDF streams hold them inside zlib framing.
// Compressors are kept in a pool shared by all threads and reset between
// uses, each with a buffer of its own to compress into, so a call costs no
// set-up and its result no spare capacity. Safe to call from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

class Compressor;

// How a compressed piece ends.
enum class DeflateEnd {
  kFinal,  // with the stream's final block
  kOpen,   // byte-aligned after a sync flush, with no final block: more
           // blocks may follow, which reach no further back than their own
           // start (a stored block, or another raw stream)
};

// Appends `data` compressed to `out`, reserving room for `spare` bytes more
// beyond it; an error, and `out` unchanged, when zlib cannot work (out of
// memory) or `data` is 4 GiB or more.
Error appendDeflated(std::string& out, std::string_view data, DeflateEnd end = DeflateEnd::kFinal,
                     std::size_t spare = 0);

// One raw Deflate stream with its final block, fed its input in pieces as
// they are made: the same bytes as appendDeflated of the pieces joined,
// since nothing is flushed between them. Holds a pooled compressor until it
// is destroyed. One stream belongs to one thread at a time.
class DeflateStream {
 public:
  DeflateStream();
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  // Compresses `piece` onto what the stream holds; an error when zlib cannot
  // work, and then every later call fails too.
  Error add(std::string_view piece);
  // The whole stream, ended; call once, after the last add.
  Result<std::string> finish();

 private:
  std::unique_ptr<Compressor> compressor_;
  std::string out_;
  Error error_;
};

}  // namespace murmuro
