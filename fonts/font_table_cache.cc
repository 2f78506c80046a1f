#include "fonts/font_table_cache.h"

#include <utility>

namespace murmuro {

std::shared_ptr<const FontTables> FontTableCache::tables(const std::string& key,
                                                         const std::string& head,
                                                         const std::function<FontTables()>& load) {
  {
    MutexLock lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key && it->head == head) {
        entries_.splice(entries_.begin(), entries_, it);
        return it->tables;
      }
    }
  }
  auto loaded = std::make_shared<const FontTables>(load());
  std::size_t bytes = 0;
  for (const auto& [tag, table] : *loaded) bytes += table.size();

  MutexLock lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    // Another thread's load of the same face, or the face as it was before.
    if (it->key == key) {
      bytes_ -= it->bytes;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  entries_.push_front(Entry{key, head, loaded, bytes});
  bytes_ += bytes;
  while (bytes_ > maxBytes_ && entries_.size() > 1) {
    bytes_ -= entries_.back().bytes;
    entries_.pop_back();
  }
  return loaded;
}

}  // namespace murmuro
