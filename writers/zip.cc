#include "writers/zip.h"

#include <zlib.h>

#include <limits>

#include "writers/deflate.h"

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

}  // namespace

Result<PackedEntry> packEntry(std::string_view data) {
  if (data.size() > kMax32) return Error::other("zip: an entry is too large for the archive");
  PackedEntry entry;
  if (Error err = appendDeflated(entry.deflated, data); !err.ok()) {
    return Error::other("zip: " + err.text());
  }
  entry.crc = static_cast<std::uint32_t>(
      crc32_z(crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
  entry.size = static_cast<std::uint32_t>(data.size());
  return entry;
}

void EntryPacker::add(std::string_view piece) {
  size_ += piece.size();
  if (size_ > kMax32) return;  // finish refuses it
  crc_ = static_cast<std::uint32_t>(
      crc32_z(crc_, reinterpret_cast<const Bytef*>(piece.data()), piece.size()));
  (void)stream_.add(piece);  // the stream keeps its error for finish
}

Result<PackedEntry> EntryPacker::finish() {
  if (size_ > kMax32) return Error::other("zip: an entry is too large for the archive");
  Result<std::string> deflated = stream_.finish();
  if (!deflated.ok()) return Error::other("zip: " + deflated.error().text());
  return PackedEntry{std::move(*deflated), crc_, static_cast<std::uint32_t>(size_)};
}

Error ZipWriter::add(std::string_view name, const PackedEntry& entry) {
  if (name.size() > std::numeric_limits<std::uint16_t>::max() || entries_ == kMaxEntries) {
    return Error::other("zip: entry " + std::string(name) + " is too large for the archive");
  }
  const std::string& packed = entry.deflated;
  const std::uint64_t offset = out_.size();
  const std::uint64_t end = offset + 30 + name.size() + packed.size();
  if (packed.size() > kMax32 || end > kMax32) {
    return Error::other("zip: entry " + std::string(name) + " is too large for the archive");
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
    return Error::other("zip: the archive is too large");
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
