// A bounded pool for independent pieces of work: runs work(0) to
// work(count - 1) on at most as many threads as the machine has cores, each
// thread taking the next index until none is left, and returns when all
// have run. Work that must not run side by side does not belong here; each
// call's results go where its index says, so their order is the caller's.
#pragma once

#include <cstddef>
#include <functional>

namespace murmuro {

// The number of threads parallelFor uses at most: the machine's cores (one
// when the system does not say).
std::size_t workerCount();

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

}  // namespace murmuro
