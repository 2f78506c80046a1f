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
#include <string>
#include <string_view>

#include "base/error.h"
#include "writers/deflate.h"

namespace murmuro {

// An entry's data compressed, with what its headers say of the original:
// made once, it can go into any number of archives.
struct PackedEntry {
  std::string deflated;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
};

// `data` compressed for an entry; an error when it is 4 GiB or more or zlib
// fails. Each thread reuses one compressor, reset between entries.
Result<PackedEntry> packEntry(std::string_view data);

// An entry packed from its data in pieces, compressed as they come: the
// same entry as packEntry of the pieces joined.
class EntryPacker {
 public:
  void add(std::string_view piece);
  // The entry, or the first error (4 GiB or more in all, zlib failing).
  Result<PackedEntry> finish();

 private:
  DeflateStream stream_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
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
