#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace murmuro {
namespace {

TEST(ParallelFor, RunsEveryPieceOnce) {
  std::vector<std::atomic<int>> runs(1000);
  parallelFor(runs.size(), [&](std::size_t i) { ++runs[i]; });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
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

}  // namespace
}  // namespace murmuro
