#include "writers/zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "base/parallel.h"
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
  // Lowest byte first, as ZIP requires, whatever the machine's own byte order: 0x04034b50 becomes
  // 50 4b 03 04.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

Error tooLarge() { return Error::other("zip: an entry is too large for the archive"); }

// One block of an entry compressed: `data` after `dictionary`, the last
// block ending the stream.
Result<PackedEntry> packBlock(std::string_view dictionary, std::string_view data, bool last) {
  PackedEntry block;
  if (Error err = appendDeflated(block.deflated, data,
                                 last ? DeflateEnd::kFinal : DeflateEnd::kOpen, 0, dictionary)) {
    return Error::other("zip: " + err.text());
  }
  block.crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  block.size = static_cast<std::uint32_t>(data.size());
  return block;
}

// Appends `block`, the next of an entry, to `entry`.
void join(PackedEntry& entry, PackedEntry&& block) {
  if (entry.deflated.empty()) {
    entry.deflated = std::move(block.deflated);
  } else {
    entry.deflated += block.deflated;
  }
  entry.crc = static_cast<std::uint32_t>(crc32_combine(entry.crc, block.crc, block.size));
  entry.size += block.size;
}

}  // namespace

Result<PackedEntry> packEntry(std::string_view data) {
  if (data.size() > kMax32) return tooLarge();
  const std::size_t count = std::max<std::size_t>(1, (data.size() + kEntryBlock - 1) / kEntryBlock);
  std::vector<std::optional<Result<PackedEntry>>> blocks(count);
  parallelFor(count, [&](std::size_t i) {
    const std::size_t start = i * kEntryBlock;
    const std::size_t from = start - std::min(start, kDeflateWindow);
    blocks[i] =
        packBlock(data.substr(from, start - from), data.substr(start, kEntryBlock), i + 1 == count);
  });
  PackedEntry entry;
  for (std::optional<Result<PackedEntry>>& block : blocks) {
    if (!block->ok()) return block->error();
    join(entry, std::move(**block));
  }
  return entry;
}

void EntryPacker::add(std::string_view piece) {
  size_ += piece.size();
  if (size_ > kMax32) return;  // finish refuses it
  while (!piece.empty()) {
    // A full block is queued once a byte follows it, so the last block is
    // always the one close() queues.
    if (filling_.size() - dictionary_ == kEntryBlock) queue(false);
    const std::size_t take = std::min(piece.size(), kEntryBlock - (filling_.size() - dictionary_));
    filling_.append(piece.substr(0, take));
    piece.remove_prefix(take);
  }
}

void EntryPacker::close() {
  queue(true);
  MutexLock lock(mu_);
  closed_ = true;
  queued_.notifyAll();
}

void EntryPacker::queue(bool last) {
  Block block{blocks_++, std::move(filling_), dictionary_, last};
  filling_ = std::string();
  if (!last) {
    // The next block's dictionary: the end of this one.
    filling_.reserve(kDeflateWindow + kEntryBlock);
    filling_.assign(std::string_view(block.bytes).substr(block.bytes.size() - kDeflateWindow));
    dictionary_ = filling_.size();
  }
  std::optional<Block> mine;
  {
    MutexLock lock(mu_);
    waiting_.push_back(std::move(block));
    queued_.notifyOne();
    if (waiting_.size() > kBlocksWaiting) {
      mine = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }
  if (mine) pack(*mine);
}

void EntryPacker::compress() {
  MutexLock lock(mu_);
  while (true) {
    while (waiting_.empty() && !closed_) queued_.wait(mu_);
    if (waiting_.empty()) return;
    const Block block = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    pack(block);
    lock.lock();
  }
}

void EntryPacker::pack(const Block& block) {
  const std::string_view bytes = block.bytes;
  Result<PackedEntry> packed =
      packBlock(bytes.substr(0, block.dictionary), bytes.substr(block.dictionary), block.last);
  MutexLock lock(mu_);
  if (!packed.ok()) {
    if (error_.ok()) error_ = packed.error();
    return;
  }
  if (block.index != joined_) {
    ahead_.emplace(block.index, std::move(*packed));
    return;
  }
  join(entry_, std::move(*packed));
  ++joined_;
  for (auto it = ahead_.begin(); it != ahead_.end() && it->first == joined_;
       it = ahead_.erase(it)) {
    join(entry_, std::move(it->second));
    ++joined_;
  }
}

Result<PackedEntry> EntryPacker::finish() {
  if (size_ > kMax32) return tooLarge();
  MutexLock lock(mu_);
  if (!error_.ok()) return error_;
  return std::move(entry_);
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

  // A large entry moves the archive once, with room for the small entries
  // and the directory that follow it, rather than once more for the next
  // small one, which held both copies at once.
  if (end > 2 * out_.capacity()) out_.reserve(end + end / 64);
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
