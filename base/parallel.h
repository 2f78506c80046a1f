// A bounded pool for independent pieces of work: runs work(0) to
// work(count - 1) on at most as many threads as the process has cores, each
// thread taking the next index until none is left, and returns when all
// have run. Work that must not run side by side does not belong here; each
// call's results go where its index says, so their order is the caller's.
// The threads are kept from one call to the next.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace murmuro {

// The number of threads parallelFor uses at most: the cores the process may
// run on when it first asks (coresAllowed), so a run under `taskset -c 0,1`
// uses two.
std::size_t workerCount();

// Ends the pool's threads that wait for the next call, and returns once
// they have ended; later calls start new ones. The C library keeps blocks
// freed by each thread for that thread's later use, and hands them back to
// the heap, where they can be given back to the system, only when it ends:
// a few MiB after an export on many cores. Calls running meanwhile keep
// their threads.
void endWaitingThreads();

// When no thread can be started, the calling thread runs every piece; so
// does a call made from inside a piece that runs beside others.
void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work);

// Runs `lead` on the calling thread while work(0) to work(count - 1) run
// beside it on at most workerCount() - 1 other threads, then helps with
// the pieces left; returns when all have run. Pieces may wait for what
// `lead` does, never `lead` for them: where no thread can be started, and
// from inside a piece that runs beside others, `lead` runs first and then
// every piece, all on the calling thread.
void alongside(const std::function<void()>& lead, std::size_t count,
               const std::function<void(std::size_t)>& work);

// For results that are made independently but used strictly in order, such
// as files made side by side and listed one by one: make(i) runs on the
// pool, in order of i as threads come free; take(i) runs after make(i) and
// after take(i - 1), one take at a time on one of the pool's threads, and
// returns false to stop (no make starts after that, and no later take
// runs). Its makes count as pieces that run beside others.
void parallelInOrder(std::size_t count, const std::function<void(std::size_t)>& make,
                     const std::function<bool(std::size_t)>& take);

// Work that mostly waits on the system, such as forcing files to disk, done
// on threads of its own side by side with the caller's work: each piece
// added runs once, on one of `threads` threads (on the thread that calls
// finish when none can be started). finish, also run by the destructor,
// waits until every piece added has run.
class BackgroundWork {
 public:
  explicit BackgroundWork(std::size_t threads);
  ~BackgroundWork();
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  void add(std::function<void()> piece);
  void finish();

 private:
  void runPieces();

  Mutex mu_;
  CondVar added_;
  std::deque<std::function<void()>> pieces_ GUARDED_BY(mu_);
  bool finishing_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace murmuro
