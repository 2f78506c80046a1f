#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace murmuro {

std::size_t workerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// Whether this thread runs pieces beside others. Trivially destructible,
// so safe as thread_local on every runtime.
thread_local bool insidePool = false;

// Runs the pieces on the calling thread and up to `helpers` threads more,
// with `lead`, when given, first on the calling thread; then false, having
// run nothing, when no thread could be started.
bool runOnPool(std::size_t helpers, const std::function<void()>* lead, std::size_t count,
               const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    insidePool = true;
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    insidePool = false;
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // carry on with the threads there are
    }
  }
  if (threads.empty() && lead != nullptr) return false;
  if (lead != nullptr) {
    insidePool = true;
    (*lead)();
    insidePool = false;
  }
  worker();
  for (std::thread& t : threads) t.join();
  return true;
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
  runOnPool(wanted - 1, nullptr, count, work);
}

void alongside(const std::function<void()>& lead, std::size_t count,
               const std::function<void(std::size_t)>& work) {
  const std::size_t helpers = std::min(count, workerCount() - 1);
  if (insidePool || helpers == 0 || !runOnPool(helpers, &lead, count, work)) {
    lead();
    for (std::size_t i = 0; i < count; ++i) work(i);
  }
}

}  // namespace murmuro
