#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cores.h"
#include "base/mutex.h"

namespace murmuro {
namespace {

TEST(ParallelFor, RunsEveryPieceOnce) {
  std::vector<std::atomic<int>> runs(1000);
  parallelFor(runs.size(), [&](std::size_t i) { ++runs[i]; });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
}

// A process given two cores runs its pieces on two threads, not on a
// machine's worth taking turns (ctest also runs this under taskset). Each
// piece waits a little, so that every thread there is gets one.
TEST(ParallelFor, UsesNoMoreThreadsThanTheProcessHasCores) {
  Mutex mu;
  std::vector<std::thread::id> threads;
  parallelFor(8 * coresAllowed() + 8, [&](std::size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    MutexLock lock(mu);
    if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end()) {
      threads.push_back(std::this_thread::get_id());
    }
  });
  EXPECT_LE(threads.size(), coresAllowed());
  EXPECT_EQ(workerCount(), coresAllowed());
}

// A piece that runs beside others keeps the pieces of its own call on its
// thread, so nested calls never multiply the pool's threads.
TEST(ParallelFor, ANestedCallRunsOnTheThreadOfItsPiece) {
  std::atomic<int> nestedElsewhere{0}, nestedRuns{0};
  parallelFor(2 * workerCount(), [&](std::size_t) {
    const std::thread::id self = std::this_thread::get_id();
    parallelFor(8, [&](std::size_t) {
      ++nestedRuns;
      if (std::this_thread::get_id() != self) ++nestedElsewhere;
    });
  });
  EXPECT_EQ(nestedRuns.load(), static_cast<int>(16 * workerCount()));
  EXPECT_EQ(nestedElsewhere.load(), 0);
}

// So does a result made for parallelInOrder, which runs beside the others.
TEST(ParallelInOrder, ANestedCallRunsOnTheThreadOfItsMake) {
  std::atomic<int> nestedElsewhere{0}, nestedRuns{0};
  parallelInOrder(
      2 * workerCount(),
      [&](std::size_t) {
        const std::thread::id self = std::this_thread::get_id();
        parallelFor(8, [&](std::size_t) {
          ++nestedRuns;
          if (std::this_thread::get_id() != self) ++nestedElsewhere;
        });
      },
      [](std::size_t) { return true; });
  EXPECT_EQ(nestedRuns.load(), static_cast<int>(16 * workerCount()));
  EXPECT_EQ(nestedElsewhere.load(), 0);
}

// A call of one piece is no pool: what the piece calls may use one. The
// first nested piece waits until another runs on another thread, which
// never happens when they all run on one.
TEST(ParallelFor, APieceAloneLeavesThePoolToWhatItCalls) {
  if (workerCount() < 2) GTEST_SKIP() << "one core: every call runs on one thread";
  std::mutex mu;
  std::condition_variable cv;
  std::thread::id first;
  std::vector<std::thread::id> others;  // the threads of the other pieces
  auto elsewhere = [&] {
    return std::any_of(others.begin(), others.end(), [&](std::thread::id t) { return t != first; });
  };
  parallelFor(1, [&](std::size_t) {
    parallelFor(4 * workerCount(), [&](std::size_t i) {
      std::unique_lock<std::mutex> lock(mu);
      if (i == 0) {
        first = std::this_thread::get_id();
        cv.wait_for(lock, std::chrono::seconds(30), elsewhere);
        return;
      }
      others.push_back(std::this_thread::get_id());
      cv.notify_all();
    });
  });
  EXPECT_TRUE(elsewhere());
}

// The call whose piece this thread ran last, -1 before any.
thread_local int lastCall = -1;

// A thread that ran pieces of one call waits for the next: a later call's
// pieces run on threads that ran an earlier call's.
TEST(ParallelFor, ThreadsAreKeptForTheNextCall) {
  if (workerCount() < 2) GTEST_SKIP() << "one core: every call runs on one thread";
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> kept{false};
  // A thread that was kept may not be waiting yet when the next call
  // starts, so a few calls are made.
  for (int call = 0; call < 100 && !kept; ++call) {
    parallelFor(2 * workerCount(), [&](std::size_t) {
      // Long enough that every thread of the call gets a piece.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::this_thread::get_id() == caller) return;
      if (lastCall >= 0 && lastCall != call) kept = true;
      lastCall = call;
    });
  }
  EXPECT_TRUE(kept);
}

// Whether this thread ran a piece of the call before endWaitingThreads.
thread_local bool servedBefore = false;

// Threads told to end are gone once the call returns: the next call's
// pieces run on new threads, and never on one that ran the earlier call's.
TEST(ParallelFor, ThreadsWaitingEndWhenTold) {
  if (workerCount() < 2) GTEST_SKIP() << "one core: every call runs on one thread";
  const std::thread::id caller = std::this_thread::get_id();
  auto eachPiece = [&](auto&& onHelper) {
    parallelFor(2 * workerCount(), [&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::this_thread::get_id() != caller) onHelper();
    });
  };
  std::atomic<int> helpers{0}, again{0};
  eachPiece([&] {
    servedBefore = true;
    ++helpers;
  });
  endWaitingThreads();
  eachPiece([&] {
    if (servedBefore) ++again;
  });
  EXPECT_GT(helpers.load(), 0);
  EXPECT_EQ(again.load(), 0);
}

// Calls made at the same time from several threads each run every piece
// once, whether they find threads waiting or start their own.
TEST(ParallelFor, CallsAtTheSameTimeEachRunEveryPiece) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 8; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        std::vector<std::atomic<int>> runs(200);
        parallelFor(runs.size(), [&](std::size_t i) { ++runs[i]; });
        wrong += static_cast<int>(
            std::count_if(runs.begin(), runs.end(), [](const auto& r) { return r.load() != 1; }));
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// What parallelInOrder was seen to do, kept under one lock.
struct Trace {
  Mutex mu;
  std::vector<std::size_t> taken;
  std::size_t madeAfterStop = 0;
  bool stopped = false;
};

// Results are taken one by one in index order, each after it was made.
TEST(ParallelInOrder, TakesInOrderEachAfterItWasMade) {
  constexpr std::size_t kCount = 500;
  Trace t;
  std::vector<std::atomic<bool>> made(kCount);
  parallelInOrder(
      kCount, [&](std::size_t i) { made[i] = true; },
      [&](std::size_t i) {
        EXPECT_TRUE(made[i]);
        MutexLock lock(t.mu);
        t.taken.push_back(i);
        return true;
      });
  ASSERT_EQ(t.taken.size(), kCount);
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(t.taken[i], i);
}

// A take that says stop ends the work: no later take, and no make begins
// after it returned (the trace may see one per other thread begin while it
// was returning). A make that sees the stop takes a while, so that another
// could begin on its thread only if the take's thread stood still for as
// long between its last line and its return.
TEST(ParallelInOrder, StopsWhenATakeSaysSo) {
  Trace t;
  parallelInOrder(
      1000,
      [&](std::size_t) {
        bool late = false;
        {
          MutexLock lock(t.mu);
          late = t.stopped;
          if (late) ++t.madeAfterStop;
        }
        if (late) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      [&](std::size_t i) {
        MutexLock lock(t.mu);
        t.taken.push_back(i);
        t.stopped = i == 20;
        return !t.stopped;
      });
  ASSERT_EQ(t.taken.size(), 21u);
  EXPECT_EQ(t.taken.back(), 20u);
  EXPECT_LT(t.madeAfterStop, workerCount());
}

// Every piece added runs once, and finish returns only when all have run,
// also those added while others were running.
TEST(BackgroundWork, RunsEveryPieceOnceBeforeFinishReturns) {
  std::vector<std::atomic<int>> runs(2000);
  BackgroundWork work(4);
  for (std::size_t i = 0; i < runs.size(); ++i) work.add([&runs, i] { ++runs[i]; });
  work.finish();
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
}

}  // namespace
}  // namespace murmuro
