// Objects kept for their next use, by any thread: a free list under a
// mutex, for objects whose set-up or storage is worth more than the lock.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "base/mutex.h"

namespace murmuro {

template <typename T>
class FreeList {
 public:
  // An object given back before, or a new one when none is.
  std::unique_ptr<T> take() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    if (free_.empty()) return std::make_unique<T>();
    std::unique_ptr<T> t = std::move(free_.back());
    free_.pop_back();
    return t;
  }

  void give(std::unique_ptr<T> t) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    free_.push_back(std::move(t));
  }

 private:
  Mutex mu_;
  std::vector<std::unique_ptr<T>> free_ GUARDED_BY(mu_);
};

}  // namespace murmuro
