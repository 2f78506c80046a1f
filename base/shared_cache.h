// Values made once and shared, read-only, by every thread of the process,
// kept while they add up to at most a number of bytes: beyond it the value
// used longest ago is dropped first, and the one used last always stays.
// Values handed out stay valid after they leave the cache.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/mutex.h"

namespace murmuro {

template <class Value>
class SharedCache {
 public:
  // What a maker gives: the value and the bytes it holds.
  struct Made {
    Value value;
    std::size_t bytes = 0;
  };

  explicit SharedCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

  // The value of `key` kept when it was made for the same `version`, else
  // what `make` gives, kept from now on in place of any other version.
  // `make` runs without the lock, so a value being made holds up no other.
  std::shared_ptr<const Value> get(const std::string& key, std::string_view version,
                                   const std::function<Made()>& make) {
    {
      MutexLock lock(mu_);
      if (auto it = index_.find(key); it != index_.end() && it->second->version == version) {
        entries_.splice(entries_.begin(), entries_, it->second);
        return it->second->value;
      }
    }
    Made made = make();
    auto value = std::make_shared<const Value>(std::move(made.value));
    MutexLock lock(mu_);
    // Another thread's value of the same key, or the key's other version.
    if (auto it = index_.find(key); it != index_.end()) {
      const typename Entries::iterator entry = it->second;
      bytes_ -= entry->bytes;
      index_.erase(it);  // before the entry, whose key it views
      entries_.erase(entry);
    }
    entries_.push_front(Entry{key, std::string(version), value, made.bytes});
    index_.emplace(entries_.front().key, entries_.begin());
    bytes_ += made.bytes;
    while (bytes_ > maxBytes_ && entries_.size() > 1) {
      bytes_ -= entries_.back().bytes;
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
    return value;
  }

  // Drops every value; those handed out stay valid while they are used.
  void clear() {
    MutexLock lock(mu_);
    index_.clear();  // before the entries, whose keys it views
    entries_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    std::string key;
    std::string version;
    std::shared_ptr<const Value> value;
    std::size_t bytes = 0;
  };
  using Entries = std::list<Entry>;

  const std::size_t maxBytes_;
  Mutex mu_;
  Entries entries_ GUARDED_BY(mu_);  // the value used last first
  // Each entry by its key, which the entry holds.
  std::unordered_map<std::string_view, typename Entries::iterator> index_ GUARDED_BY(mu_);
  std::size_t bytes_ GUARDED_BY(mu_) = 0;
};

}  // namespace murmuro
