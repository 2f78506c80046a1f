#include "writers/zip.h"

#include <zlib.h>

#include <limits>
#include <memory>
#include <vector>

#include "base/mutex.h"

namespace murmuro {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndRecordSignature = 0x06054b50;
constexpr std::uint16_t kVersion = 20;  // 2.0: Deflate
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kMaxEntries = std::numeric_limits<std::uint16_t>::max();

void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// One raw Deflate compressor (no zlib header or trailer, as ZIP wants),
// reset rather than set up again for each entry.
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

  // `data` as one raw Deflate stream; `data` must be below 4 GiB.
  Result<std::string> deflateRaw(std::string_view data) {
    if (!ready_ || deflateReset(&zs_) != Z_OK)
      return Error::Other("zip: cannot start the compressor");
    // deflateBound is enough room for one call with Z_FINISH to end the stream.
    std::string out(deflateBound(&zs_, static_cast<uLong>(data.size())), '\0');
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs_.avail_in = static_cast<uInt>(data.size());
    zs_.next_out = reinterpret_cast<Bytef*>(out.data());
    zs_.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs_, Z_FINISH);
    if (rc != Z_STREAM_END) return Error::Other("zip: compression failed");
    out.resize(zs_.total_out);
    return out;
  }

 private:
  z_stream zs_{};
  bool ready_ = false;
};

// Compressors kept for the next entry, on any thread. A free list rather
// than one thread_local compressor each: the MinGW runtime runs thread_local
// destructors after the exiting thread's storage is gone, which crashed the
// Windows program when the export's worker threads ended.
class CompressorPool {
 public:
  std::unique_ptr<Compressor> take() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (free_.empty()) return std::make_unique<Compressor>();
    std::unique_ptr<Compressor> c = std::move(free_.back());
    free_.pop_back();
    return c;
  }
  void give(std::unique_ptr<Compressor> c) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    free_.push_back(std::move(c));
  }

 private:
  Mutex mu_;
  std::vector<std::unique_ptr<Compressor>> free_ GUARDED_BY(mu_);
};

CompressorPool& compressors() {
  static CompressorPool pool;
  return pool;
}

}  // namespace

Result<PackedEntry> packEntry(std::string_view data) {
  if (data.size() > kMax32) return Error::Other("zip: an entry is too large for the archive");
  std::unique_ptr<Compressor> compressor = compressors().take();
  Result<std::string> deflated = compressor->deflateRaw(data);
  compressors().give(std::move(compressor));
  if (!deflated.ok()) return deflated.error();
  PackedEntry entry;
  entry.deflated = std::move(*deflated);
  entry.crc = static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
  entry.size = static_cast<std::uint32_t>(data.size());
  return entry;
}

Error ZipWriter::add(std::string_view name, std::string_view data) {
  if (data.size() > kMax32 || name.size() > std::numeric_limits<std::uint16_t>::max() ||
      entries_ == kMaxEntries) {
    return Error::Other("zip: entry " + std::string(name) + " is too large for the archive");
  }
  Result<PackedEntry> packed = packEntry(data);
  if (!packed.ok()) return packed.error();
  return add(name, *packed);
}

Error ZipWriter::add(std::string_view name, const PackedEntry& entry) {
  if (name.size() > std::numeric_limits<std::uint16_t>::max() || entries_ == kMaxEntries) {
    return Error::Other("zip: entry " + std::string(name) + " is too large for the archive");
  }
  const std::string& packed = entry.deflated;
  const std::uint64_t offset = out_.size();
  const std::uint64_t end = offset + 30 + name.size() + packed.size();
  if (packed.size() > kMax32 || end > kMax32) {
    return Error::Other("zip: entry " + std::string(name) + " is too large for the archive");
  }
  const std::uint32_t crc = entry.crc;
  const auto packedSize = static_cast<std::uint32_t>(packed.size());
  const std::uint32_t size = entry.size;
  const auto nameSize = static_cast<std::uint16_t>(name.size());

  // Fields shared by the local and the central header, from "version
  // needed" to the name length; the DOS time and date stay zero.
  std::string common;
  put16(common, kVersion);
  put16(common, 0);  // flags
  put16(common, kMethodDeflate);
  put16(common, 0);  // time
  put16(common, 0);  // date
  put32(common, crc);
  put32(common, packedSize);
  put32(common, size);
  put16(common, nameSize);

  put32(out_, kLocalHeaderSignature);
  out_ += common;
  put16(out_, 0);  // extra field length
  out_ += name;
  out_ += packed;

  put32(directory_, kCentralHeaderSignature);
  put16(directory_, kVersion);  // made by: MS-DOS attributes, version 2.0
  directory_ += common;
  put16(directory_, 0);  // extra field length
  put16(directory_, 0);  // comment length
  put16(directory_, 0);  // disk number
  put16(directory_, 0);  // internal attributes
  put32(directory_, 0);  // external attributes
  put32(directory_, static_cast<std::uint32_t>(offset));
  directory_ += name;
  ++entries_;
  return Error();
}

Result<std::string> ZipWriter::finish() {
  const std::uint64_t directoryOffset = out_.size();
  if (directoryOffset + directory_.size() > kMax32) {
    return Error::Other("zip: the archive is too large");
  }
  std::string archive = std::move(out_);
  archive += directory_;
  put32(archive, kEndRecordSignature);
  put16(archive, 0);  // this disk
  put16(archive, 0);  // disk with the directory
  put16(archive, static_cast<std::uint16_t>(entries_));
  put16(archive, static_cast<std::uint16_t>(entries_));
  put32(archive, static_cast<std::uint32_t>(directory_.size()));
  put32(archive, static_cast<std::uint32_t>(directoryOffset));
  put16(archive, 0);  // comment length
  out_.clear();
  directory_.clear();
  entries_ = 0;
  return archive;
}

}  // namespace murmuro
