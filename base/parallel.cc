#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace murmuro {

std::size_t workerCount() {
  // Asked once: the system reads it from a file, and every pool call and
  // every small document asks.
  static const std::size_t count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

namespace {

// Whether this thread runs pieces beside others. Trivially destructible,
// so safe as thread_local on every runtime.
thread_local bool insidePool = false;

// Runs `worker` on the calling thread and on up to `helpers` threads more,
// with `lead`, when given, first on the calling thread; then false, having
// run nothing, when `lead` is given and no thread could be started. Each
// thread counts as inside the pool while it runs.
bool runOnPool(std::size_t helpers, const std::function<void()>* lead,
               const std::function<void()>& worker) {
  auto inside = [](const std::function<void()>& f) {
    insidePool = true;
    f();
    insidePool = false;
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      threads.emplace_back(inside, std::cref(worker));
    } catch (const std::system_error&) {
      break;  // carry on with the threads there are
    }
  }
  if (threads.empty() && lead != nullptr) return false;
  if (lead != nullptr) inside(*lead);
  inside(worker);
  for (std::thread& t : threads) t.join();
  return true;
}

// The threads each take the next piece until none is left.
std::function<void()> takingTurns(std::atomic<std::size_t>& next, std::size_t count,
                                  const std::function<void(std::size_t)>& work) {
  return [&next, count, &work] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
}

}  // namespace

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
  // A call from inside a piece of a pool of several threads runs on its own
  // thread: the others are busy already, and nesting would multiply them.
  // One piece alone needs no pool, and leaves the pool to calls it makes.
  const std::size_t wanted = std::min(count, workerCount());
  if (insidePool || wanted <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  // The calling thread is one of the workers.
  std::atomic<std::size_t> next{0};
  runOnPool(wanted - 1, nullptr, takingTurns(next, count, work));
}

void alongside(const std::function<void()>& lead, std::size_t count,
               const std::function<void(std::size_t)>& work) {
  const std::size_t helpers = std::min(count, workerCount() - 1);
  std::atomic<std::size_t> next{0};
  if (insidePool || helpers == 0 || !runOnPool(helpers, &lead, takingTurns(next, count, work))) {
    lead();
    for (std::size_t i = 0; i < count; ++i) work(i);
  }
}

void parallelInOrder(std::size_t count, const std::function<void(std::size_t)>& make,
                     const std::function<bool(std::size_t)>& take) {
  Mutex mu;
  std::size_t nextMake = 0, nextTake = 0;
  bool stopped = false, taking = false;
  std::vector<char> made(count, 0);
  // The thread whose result is the next to take takes it and every result
  // made after it in order; the others go on making.
  const std::size_t wanted = insidePool ? 1 : std::min(count, workerCount());
  const std::function<void()> worker = [&] {
    MutexLock lock(mu);
    while (!stopped && nextMake < count) {
      const std::size_t i = nextMake++;
      lock.unlock();
      make(i);
      lock.lock();
      made[i] = 1;
      if (taking) continue;
      taking = true;
      while (!stopped && nextTake < count && made[nextTake]) {
        const std::size_t k = nextTake;
        lock.unlock();
        const bool more = take(k);
        lock.lock();
        ++nextTake;
        stopped = !more;
      }
      taking = false;
    }
  };
  // Like parallelFor, one thread alone leaves the pool to what its pieces call.
  if (wanted <= 1) {
    worker();
  } else {
    runOnPool(wanted - 1, nullptr, worker);
  }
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
