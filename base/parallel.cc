#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace murmuro {

std::size_t workerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

void parallelFor(std::size_t count, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  // The calling thread is one of the workers.
  std::vector<std::thread> helpers;
  const std::size_t wanted = std::min(count, workerCount());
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

}  // namespace murmuro
