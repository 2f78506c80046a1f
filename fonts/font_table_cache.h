// The font tables a process has read for embedding, kept once per face and
// shared, read-only, by every document on every thread: reading them again
// for each document cost a copy of the whole table (16 MB for a CJK face's
// outlines) every time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/shared_cache.h"
#include "fonts/sfnt.h"

namespace murmuro {

class FontTableCache {
 public:
  // Keeps faces while their tables add up to at most `maxBytes`, dropping
  // the one used longest ago first; the face used last always stays.
  explicit FontTableCache(std::size_t maxBytes) : faces_(maxBytes) {}

  // The tables of face `key`, whose 'head' table reads `head` now: those
  // kept when it read the same before, else what `load` gives, kept from
  // now on. A font file replaced while the program runs has another head
  // (its checksum and date), so its tables are read again. Tables handed
  // out stay valid after they leave the cache. `load` runs without the lock,
  // so a face loading does not hold up the others.
  std::shared_ptr<const FontTables> tables(const std::string& key, const std::string& head,
                                           const std::function<FontTables()>& load);

  // Drops every face's tables, to be read again when next asked for.
  void clear() { faces_.clear(); }

 private:
  SharedCache<FontTables> faces_;
};

}  // namespace murmuro
