#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/cores.h"

namespace murmuro {

std::size_t workerCount() {
  // Asked once, at the first call: every pool call and every small document
  // asks, and a process's affinity is set when it starts.
  static const std::size_t count = coresAllowed();
  return count;
}

namespace {

// Whether this thread runs pieces beside others. Trivially destructible,
// so safe as thread_local on every runtime.
thread_local bool insidePool = false;

// One call's share of the kept threads: what they run, and how many of
// them are still at it.
struct Crew {
  explicit Crew(const std::function<void()>& work) : work(work) {}
  const std::function<void()>& work;
  Mutex mu;
  CondVar finished;
  std::size_t running GUARDED_BY(mu) = 0;

  void wait() {
    MutexLock lock(mu);
    while (running > 0) finished.wait(mu);
  }
};

// Threads kept from one call to the next: starting and ending a machine's
// worth of threads for every call took a millisecond or more (several on a
// busy machine), and an export makes a few calls. Calls at the same time
// each get threads of their own, new ones when none wait; once done, a
// thread waits for the next call unless as many as the process has cores
// wait already, or it is told to end, and then it ends. A thread that ends
// is joined by the next call or by endWaiting, so that by then the C
// library has taken back what it kept for the thread.
class KeptThreads {
 public:
  // Gives `crew`'s work to up to `wanted` threads, waiting ones first;
  // returns how many took it.
  std::size_t start(std::size_t wanted, Crew& crew) EXCLUDES(mu_) {
    {
      MutexLock lock(crew.mu);
      crew.running = wanted;
    }
    std::size_t given = 0;
    std::vector<std::thread> ended;
    {
      MutexLock lock(mu_);
      ended.swap(ended_);
      for (; given < wanted && !waiting_.empty(); ++given) {
        Seat* seat = waiting_.back();
        waiting_.pop_back();
        seat->crew = &crew;
        seat->called.notifyOne();
      }
      // Started under the lock, which the thread takes first, so that it
      // is among threads_ before it can end.
      for (; given < wanted; ++given) {
        try {
          std::thread thread([this, &crew] {
            Seat seat;
            seat.crew = &crew;
            serve(seat);
          });
          const std::thread::id id = thread.get_id();
          threads_.emplace(id, std::move(thread));
        } catch (const std::system_error&) {
          break;  // carry on with the threads there are
        }
      }
    }
    for (std::thread& t : ended) t.join();
    if (given < wanted) {
      MutexLock lock(crew.mu);
      crew.running -= wanted - given;
    }
    return given;
  }

  // Ends the threads waiting for a call and returns once they have ended.
  void endWaiting() EXCLUDES(mu_) {
    std::vector<std::thread> ended;
    {
      MutexLock lock(mu_);
      for (Seat* seat : waiting_) {
        seat->leave = true;
        seat->called.notifyOne();
      }
      leaving_ += waiting_.size();
      waiting_.clear();
      while (leaving_ > 0) left_.wait(mu_);
      ended.swap(ended_);
    }
    for (std::thread& t : ended) t.join();
  }

 private:
  // A thread's place among the waiting ones, on its own stack.
  struct Seat {
    CondVar called;
    Crew* crew = nullptr;
    bool leave = false;
  };

  void serve(Seat& seat) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    while (true) {
      while (seat.crew == nullptr && !seat.leave) seat.called.wait(mu_);
      if (seat.leave) break;
      Crew& crew = *std::exchange(seat.crew, nullptr);
      lock.unlock();
      insidePool = true;
      crew.work();
      insidePool = false;
      lock.lock();
      // Among the waiting ones before the caller is told, so that what the
      // caller does next (endWaiting) finds it there.
      const bool stay = waiting_.size() < workerCount();
      if (stay) waiting_.push_back(&seat);
      {
        // The caller may end the crew once it is told; it is not touched
        // after that.
        MutexLock done(crew.mu);
        if (--crew.running == 0) crew.finished.notifyAll();
      }
      if (!stay) break;
    }
    const auto self = threads_.find(std::this_thread::get_id());
    ended_.push_back(std::move(self->second));
    threads_.erase(self);
    if (seat.leave && --leaving_ == 0) left_.notifyAll();
  }

  Mutex mu_;
  std::vector<Seat*> waiting_ GUARDED_BY(mu_);
  // Every thread that has not ended, and those that have, to be joined.
  std::unordered_map<std::thread::id, std::thread> threads_ GUARDED_BY(mu_);
  std::vector<std::thread> ended_ GUARDED_BY(mu_);
  std::size_t leaving_ GUARDED_BY(mu_) = 0;  // told to end, not yet ended
  CondVar left_;
};

KeptThreads& keptThreads() {
  static auto* kept = new KeptThreads;  // its threads wait until the program ends
  return *kept;
}

// Runs `worker` on the calling thread and on up to `helpers` threads more,
// with `lead`, when given, first on the calling thread; then false, having
// run nothing, when `lead` is given and no thread could be had. Each thread
// counts as inside the pool while it runs.
bool runOnPool(std::size_t helpers, const std::function<void()>* lead,
               const std::function<void()>& worker) {
  Crew crew(worker);
  const std::size_t started = keptThreads().start(helpers, crew);
  if (started == 0 && lead != nullptr) return false;
  insidePool = true;
  if (lead != nullptr) (*lead)();
  worker();
  insidePool = false;
  crew.wait();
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

void endWaitingThreads() { keptThreads().endWaiting(); }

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
  bool taking = false;
  // Set the moment a take says stop, before the lock is had again: threads
  // making quick results can keep the lock busy for a while, and must start
  // no make meanwhile.
  std::atomic<bool> stopped{false};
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
        if (!take(k)) stopped = true;
        lock.lock();
        ++nextTake;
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
