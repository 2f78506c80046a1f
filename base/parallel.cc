#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace murmuro {
namespace {

// Runs worker on the calling thread and on up to `wanted` - 1 more.
void onThreads(std::size_t wanted, const std::function<void()>& worker) {
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < wanted; ++k) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // carry on with the threads there are
    }
  }
  worker();
  for (std::thread& t : helpers) t.join();
}

}  // namespace

std::size_t workerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  onThreads(std::min(count, workerCount()), [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  });
}

void parallelInOrder(std::size_t count, const std::function<std::size_t(std::size_t)>& make,
                     const std::function<bool(std::size_t)>& take, std::size_t budget) {
  Mutex mu;
  CondVar room;  // held bytes fell, or the next to take moved on
  std::size_t nextMake = 0, nextTake = 0, held = 0;
  bool stopped = false, taking = false;
  std::vector<std::size_t> bytes(count);
  std::vector<char> made(count, 0);
  // The thread whose result is the next to take takes it and every result
  // made after it in order; the others go on making. The result next in
  // line never waits for room, so the pool cannot stall on the budget.
  onThreads(std::min(count, workerCount()), [&] {
    MutexLock lock(mu);
    while (!stopped && nextMake < count) {
      const std::size_t i = nextMake++;
      while (!stopped && held >= budget && i != nextTake) room.wait(mu);
      if (stopped) break;
      lock.unlock();
      const std::size_t size = make(i);
      lock.lock();
      made[i] = 1;
      bytes[i] = size;
      held += size;
      if (taking) continue;
      taking = true;
      while (!stopped && nextTake < count && made[nextTake]) {
        const std::size_t k = nextTake;
        lock.unlock();
        const bool more = take(k);
        lock.lock();
        held -= bytes[k];
        ++nextTake;
        stopped = !more;
        room.notifyAll();
      }
      taking = false;
    }
  });
}

BackgroundWork::BackgroundWork(std::size_t threads) {
  for (std::size_t k = 0; k < threads; ++k) {
    try {
      threads_.emplace_back([this] { runPieces(); });
    } catch (const std::system_error&) {
      break;  // finish runs what the threads there are do not
    }
  }
}

BackgroundWork::~BackgroundWork() { finish(); }

void BackgroundWork::add(std::function<void()> piece) {
  MutexLock lock(mu_);
  pieces_.push_back(std::move(piece));
  added_.notifyOne();
}

void BackgroundWork::finish() {
  {
    MutexLock lock(mu_);
    finishing_ = true;
    added_.notifyAll();
  }
  runPieces();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void BackgroundWork::runPieces() {
  MutexLock lock(mu_);
  while (true) {
    while (pieces_.empty() && !finishing_) added_.wait(mu_);
    if (pieces_.empty()) return;
    std::function<void()> piece = std::move(pieces_.front());
    pieces_.pop_front();
    lock.unlock();
    piece();
    lock.lock();
  }
}

}  // namespace murmuro
