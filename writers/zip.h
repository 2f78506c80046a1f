// ZipWriter: builds a ZIP archive in memory, one Deflate-compressed file
// entry after another, for the Word writer's package.
//
// Entries are written as they are added: a local header with the sizes and
// CRC-32 filled in (no data descriptors), then the raw Deflate stream. Every
// entry has zero DOS time and date fields and no extra field, comment or
// encryption; finish() appends the central directory and the end record.
//
// Only the classic format is written, not ZIP64, so an entry's sizes, the
// archive's offsets and the entry count must fit the classic 32-bit and 16-bit
// fields. The Word writer stays far inside them: its largest part is the body,
// built in memory from the text of the items the user ticked, which the
// program already holds in memory several times over (the fetch job, the item
// map, the job snapshot sent to the page) and which the page itself has to
// receive and show as one JSON reply. Escaping and run markup make the body at
// most some tens of times the item text, so 4 GiB would take hundreds of
// megabytes of summaries, orders of magnitude beyond what a person ticks and
// reads in a browser list. Rather than silently writing a corrupt archive
// past that point, add() and finish() refuse with an error.
//
// Not thread-safe: one writer belongs to one caller.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"

namespace murmuro {

// An entry's data compressed, with what its headers say of the original:
// made once, it can go into any number of archives.
struct PackedEntry {
  std::string deflated;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
};

// An entry longer than kEntryBlock is compressed in independent blocks, cut
// at every kEntryBlock bytes from its start: each block is compressed with
// the 32 KiB before it as its dictionary and ends with a sync flush, the last
// with the final block, so that any thread can compress any block and the
// entry's bytes are the same however many threads share it. Together they
// are one Deflate stream, less than half a percent larger than the data
// compressed at once. An entry of one block is that one stream.
inline constexpr std::size_t kEntryBlock = 128 << 10;

// `data` compressed for an entry, its blocks on the pool; an error when it
// is 4 GiB or more or zlib fails.
Result<PackedEntry> packEntry(std::string_view data);

// An entry packed from its data in pieces as they are made, compressed by
// the threads that call compress() beside the maker: the same entry as
// packEntry of the pieces joined. At most kBlocksWaiting blocks wait for a
// compressing thread; past that the maker compresses one itself, so a long
// entry is never held whole, also where no other thread compresses.
class EntryPacker {
 public:
  EntryPacker() = default;
  EntryPacker(const EntryPacker&) = delete;
  EntryPacker& operator=(const EntryPacker&) = delete;

  // The maker's side, on one thread: the next piece of the data, then
  // close() after the last.
  void add(std::string_view piece);
  void close() EXCLUDES(mu_);
  // Compresses blocks as they wait until the packer is closed and none is
  // left; any number of threads, beside the maker or after it.
  void compress() EXCLUDES(mu_);
  // The entry, or the first error (4 GiB or more in all, zlib failing);
  // call once, after close() and after every compress() has returned.
  Result<PackedEntry> finish() EXCLUDES(mu_);

 private:
  static constexpr std::size_t kBlocksWaiting = 16;

  // A block to compress, the entry's index-th.
  struct Block {
    std::size_t index = 0;
    std::string bytes;           // its dictionary, then its data
    std::size_t dictionary = 0;  // how many of the bytes are the dictionary
    bool last = false;
  };
  void queue(bool last) EXCLUDES(mu_);
  void pack(const Block& block) EXCLUDES(mu_);

  // The maker's own: the block being filled, with its dictionary first.
  std::string filling_;
  std::size_t dictionary_ = 0;
  std::size_t blocks_ = 0;
  std::uint64_t size_ = 0;

  Mutex mu_;
  CondVar queued_;
  std::deque<Block> waiting_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
  // Compressed blocks are joined in order as soon as they can be; the ones
  // done ahead of their turn wait here.
  std::map<std::size_t, PackedEntry> ahead_ GUARDED_BY(mu_);
  std::size_t joined_ GUARDED_BY(mu_) = 0;
  PackedEntry entry_ GUARDED_BY(mu_);
  Error error_ GUARDED_BY(mu_);
};

class ZipWriter {
 public:
  // Appends `entry`, packed before, as the entry `name` (a relative path
  // with "/" separators). Returns an error, and leaves the archive
  // unchanged, when the entry would not fit the classic format; the writer
  // stays usable.
  Error add(std::string_view name, const PackedEntry& entry);

  // The finished archive's bytes, or an error when the central directory
  // would not fit the classic format. Call once, after the last add().
  Result<std::string> finish();

 private:
  // The archive so far: local headers and data of every entry added.
  std::string out_;
  // The central directory, built alongside and appended by finish().
  std::string directory_;
  std::uint32_t entries_ = 0;
};

}  // namespace murmuro
