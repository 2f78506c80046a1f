#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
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
// thread waits for the next call unless as many as the machine has cores
// wait already, and then it ends.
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
    {
      MutexLock lock(mu_);
      for (; given < wanted && !waiting_.empty(); ++given) {
        Seat* seat = waiting_.back();
        waiting_.pop_back();
        seat->crew = &crew;
        seat->called.notifyOne();
      }
    }
    for (; given < wanted; ++given) {
      try {
        std::thread([this, &crew] {
          Seat seat;
          seat.crew = &crew;
          serve(seat);
        }).detach();
      } catch (const std::system_error&) {
        break;  // carry on with the threads there are
      }
    }
    if (given < wanted) {
      MutexLock lock(crew.mu);
      crew.running -= wanted - given;
    }
    return given;
  }

 private:
  // A thread's place among the waiting ones, on its own stack.
  struct Seat {
    CondVar called;
    Crew* crew = nullptr;
  };

  void serve(Seat& seat) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    while (true) {
      while (seat.crew == nullptr) seat.called.wait(mu_);
      Crew& crew = *std::exchange(seat.crew, nullptr);
      lock.unlock();
      insidePool = true;
      crew.work();
      insidePool = false;
      {
        // The caller may end the crew once it is told; it is not touched
        // after that.
        MutexLock done(crew.mu);
        if (--crew.running == 0) crew.finished.notifyAll();
      }
      lock.lock();
      if (waiting_.size() >= workerCount()) return;
      waiting_.push_back(&seat);
    }
  }

  Mutex mu_;
  std::vector<Seat*> waiting_ GUARDED_BY(mu_);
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
