#include "writers/deflate.h"

#include <zlib.h>

#include <limits>
#include <memory>

#include "base/free_list.h"

namespace murmuro {

// One raw Deflate compressor, reset rather than set up again for each use.
class Compressor {
 public:
  Compressor() {
    ready_ =
        deflateInit2(&zs_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (ready_) deflateEnd(&zs_);
  }

  Error append(std::string& out, std::string_view data, DeflateEnd end, std::size_t spare,
               std::string_view dictionary) {
    if (!ready_ || deflateReset(&zs_) != Z_OK) return Error::other("cannot start the compressor");
    if (!dictionary.empty() &&
        deflateSetDictionary(&zs_, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK) {
      return Error::other("cannot start the compressor");
    }
    // deflateBound is enough for Z_FINISH in one call; a sync flush adds
    // an empty stored block and at most a byte of bits before it.
    const std::size_t bound = deflateBound(&zs_, static_cast<uLong>(data.size())) + 8;
    if (buffer_.size() < bound) buffer_.resize(bound);
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
    zs_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    zs_.avail_out = static_cast<uInt>(buffer_.size());
    const bool last = end == DeflateEnd::kFinal;
    const int rc = deflate(&zs_, last ? Z_FINISH : Z_SYNC_FLUSH);
    // An open piece that filled the buffer may have more to give.
    if (rc != (last ? Z_STREAM_END : Z_OK) || (!last && zs_.avail_out == 0)) {
      return Error::other("compression failed");
    }
    const std::size_t size = buffer_.size() - zs_.avail_out;
    out.reserve(out.size() + size + spare);
    out.append(buffer_.data(), size);
    return Error();
  }

 private:
  z_stream zs_{};
  bool ready_ = false;
  std::string buffer_;  // kept for the next use
};

namespace {

// Compressors kept for the next use, on any thread. A free list rather than
// one thread_local compressor each: the MinGW runtime runs thread_local
// destructors after the exiting thread's storage is gone, which crashed the
// Windows program when the export's worker threads ended.
FreeList<Compressor>& compressors() {
  static FreeList<Compressor> pool;
  return pool;
}

}  // namespace

Error appendDeflated(std::string& out, std::string_view data, DeflateEnd end, std::size_t spare,
                     std::string_view dictionary) {
  if (data.size() >= std::numeric_limits<uInt>::max()) {
    return Error::other("compression: the data is too large");
  }
  std::unique_ptr<Compressor> compressor = compressors().take();
  Error err = compressor->append(out, data, end, spare, dictionary);
  compressors().give(std::move(compressor));
  return err;
}

}  // namespace murmuro
