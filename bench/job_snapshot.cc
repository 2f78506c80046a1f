// How long the job call takes to answer with a finished job of 10,000 items,
// and how big the reply is: the page polls it every 700 milliseconds while
// the user looks at a long result.
//
// Prints how long the job takes to end once its source has returned (the
// sort, the item map and the reply text, written once), then the median,
// fastest and slowest reply time over a number of polls, and the reply's
// size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json_text.h"
#include "bench/bench_util.h"
#include "shell/fetch_api.h"
#include "shell/fetch_job.h"
#include "sources/demo_source.h"

namespace murmuro {
namespace {

constexpr int kItems = 10000;
constexpr int kRuns = 41;

// Hands back a fixed list of items: 10,000 sample items, made by asking
// sample sources for a month each.
class FixedSource : public Source {
 public:
  explicit FixedSource(std::vector<Item> items) : items_(std::move(items)) {}
  FetchResult fetch(const Context&, const Timestamp&, const Timestamp&, const Progress&) override {
    return {std::move(items_), Error()};
  }
  std::string name() const override { return "Bench"; }
  Result<std::string> test(const Context&) override { return std::string("fine"); }

 private:
  std::vector<Item> items_;
};

std::vector<Item> sampleItems() {
  std::vector<Item> items;
  Timestamp from = localMidnight(2025, 1, 1);
  for (int month = 0; static_cast<int>(items.size()) < kItems; ++month) {
    DemoSource source(month % 3 == 0 ? "Bee" : month % 3 == 1 ? "Fieldy" : "Pocket");
    Timestamp start = addLocalDays(from, month * 30);
    FetchResult r = source.fetch(Context::background(), start, addLocalDays(start, 30),
                                 [](const std::string&) {});
    for (Item& item : r.items) {
      item.Key += '-';
      item.Key += std::to_string(month);
      items.push_back(std::move(item));
    }
  }
  items.resize(kItems);
  return items;
}

int run() {
  App app(std::string(48, 'a'),
          std::make_unique<SettingsStore>(std::filesystem::temp_directory_path() / "bench.json",
                                          Settings{}),
          realClock());
  auto job = std::make_shared<FetchJob>(Context::background().withCancel());
  app.replaceJob(job);
  std::vector<std::unique_ptr<Source>> sources;
  sources.push_back(std::make_unique<FixedSource>(sampleItems()));
  const bench::Clock::time_point fetched = bench::Clock::now();
  startFetchJob(app, job, std::move(sources), localMidnight(2025, 1, 1), localMidnight(2026, 1, 1));
  while (job->running()) std::this_thread::yield();
  std::printf("job with %d items ends (sort, item map, reply written once): %.1f ms\n", kItems,
              bench::msSince(fetched));

  std::vector<double> millis;
  std::size_t bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    const bench::Clock::time_point start = bench::Clock::now();
    const ApiReplyText body = handleJob(app, ApiRequest{});
    millis.push_back(bench::msSince(start));
    bytes = body->size();
  }
  std::sort(millis.begin(), millis.end());
  std::printf("job call with %d items: median %.2f ms (fastest %.2f, slowest %.2f) over %d runs\n",
              kItems, millis[millis.size() / 2], millis.front(), millis.back(), kRuns);
  std::printf("reply size: %zu bytes (%.1f KiB)\n", bytes, bytes / 1024.0);
  return 0;
}

}  // namespace
}  // namespace murmuro

int main() { return murmuro::run(); }
