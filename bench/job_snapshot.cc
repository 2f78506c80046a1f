// The job call with a result of real-sized items (bench/corpus.py): the
// page polls it every 700 milliseconds while a job runs and while the user
// looks at a long result.
//
// Prints, for N items (10,000 unless told):
// - the one-pass JSON writer alone: every item written into one text, in
//   MiB a second;
// - a job whose one source hands back all N items: how long it takes to end
//   once started (the items' JSON, the sort, storing the items and the reply),
//   the heap it needed above the items themselves, and the job call on the
//   finished job (median, fastest, slowest) with the reply's size;
// - a job of two sources where the first has handed back all N items and
//   the second still runs: the job call while it runs, and how long the job
//   takes to end once the second returns with nothing.
//
// Usage: bench_job_snapshot CORPUS.json [N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_util.h"
#include "bench/corpus_items.h"
#include "bench/heap_count.h"
#include "shell/fetch_api.h"
#include "shell/fetch_job.h"

namespace murmuro {
namespace {

constexpr int kRuns = 41;

// Hands back a fixed list of items, then says so.
class FixedSource : public Source {
 public:
  FixedSource(std::vector<Item> items, std::atomic<bool>* returned = nullptr)
      : items_(std::move(items)), returned_(returned) {}
  FetchResult fetch(const Context&, const Timestamp&, const Timestamp&, const Progress&) override {
    FetchResult r{std::move(items_), Error()};
    if (returned_) *returned_ = true;
    return r;
  }
  std::string name() const override { return "Bench"; }
  Result<std::string> test(const Context&) override { return std::string("fine"); }

 private:
  std::vector<Item> items_;
  std::atomic<bool>* returned_;
};

// Returns nothing once `release` is set.
class GateSource : public Source {
 public:
  explicit GateSource(const std::atomic<bool>& release) : release_(release) {}
  FetchResult fetch(const Context&, const Timestamp&, const Timestamp&, const Progress&) override {
    while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
  }
  std::string name() const override { return "Gate"; }
  Result<std::string> test(const Context&) override { return std::string("fine"); }

 private:
  const std::atomic<bool>& release_;
};

struct Polls {
  double median, fastest, slowest;
  std::size_t bytes;
};

Polls poll(App& app) {
  std::vector<double> millis;
  std::size_t bytes = 0;
  for (int i = 0; i < kRuns; ++i) {
    const bench::Clock::time_point start = bench::Clock::now();
    const ApiReplyText body = handleJob(app, ApiRequest{});
    millis.push_back(bench::msSince(start));
    bytes = 0;
    for (std::string_view piece : body->pieces) bytes += piece.size();
  }
  std::sort(millis.begin(), millis.end());
  return {millis[millis.size() / 2], millis.front(), millis.back(), bytes};
}

std::shared_ptr<FetchJob> startJob(App& app, std::vector<std::unique_ptr<Source>> sources) {
  auto job = std::make_shared<FetchJob>(Context::background().withCancel());
  app.replaceJob(job);
  startFetchJob(app, job, std::move(sources), localMidnight(2025, 1, 1), localMidnight(2027, 1, 1));
  return job;
}

void waitForEnd(const FetchJob& job) {
  while (job.running()) std::this_thread::yield();
}

int run(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bench_job_snapshot CORPUS.json [N]\n");
    return 2;
  }
  const std::vector<Item> items =
      bench::readCorpus(argv[1], argc == 3 ? std::stoul(argv[2]) : 10000);
  const std::size_t n = items.size();

  // Into room made beforehand, as the job's reply is; a plain copy of the
  // same bytes into fresh room is the floor.
  std::string all;
  JsonWriter(all).beginArray();
  const std::size_t room = all.size() + [&] {
    std::size_t size = 0;
    for (const Item& item : items) size += itemJSONText(item).size() + 1;
    return size;
  }();
  const double writerMs = bench::medianMs(9, [&] {
    std::string text;
    text.reserve(room);
    JsonWriter out(text);
    out.beginArray();
    for (const Item& item : items) writeItemJSON(out, item);
    out.endArray();
    all = std::move(text);
  });
  const double copyMs = bench::medianMs(9, [&] {
    std::string copy;
    copy.reserve(room);
    copy.append(all);
  });
  const double mib = all.size() / 1048576.0;
  std::printf(
      "JSON writer, %zu items: %.1f ms for %.1f MiB, %.0f MiB/s; a plain copy %.1f ms, %.0f MiB/s\n",
      n, writerMs, mib, mib / (writerMs / 1000), copyMs, mib / (copyMs / 1000));

  App app(std::string(48, 'a'),
          std::make_unique<SettingsStore>(std::filesystem::temp_directory_path() / "bench.json",
                                          Settings{}),
          realClock());
  {
    std::vector<std::unique_ptr<Source>> sources;
    sources.push_back(std::make_unique<FixedSource>(items));
    const std::size_t base = bench::startHeapPhase();
    const bench::Clock::time_point started = bench::Clock::now();
    std::shared_ptr<FetchJob> job = startJob(app, std::move(sources));
    waitForEnd(*job);
    const double ms = bench::msSince(started);
    std::printf(
        "job of one source, %zu items, ends in %.1f ms (JSON, sort, items stored, reply), heap peak %.0f MiB above the items\n",
        n, ms, bench::heapPeakAbove(base) / 1048576.0);
    const Polls p = poll(app);
    std::printf(
        "job call, finished, %zu items: median %.3f ms (fastest %.3f, slowest %.3f) over %d runs, %.1f MiB\n",
        n, p.median, p.fastest, p.slowest, kRuns, p.bytes / 1048576.0);
  }
  {
    std::atomic<bool> returned{false}, release{false};
    std::vector<std::unique_ptr<Source>> sources;
    sources.push_back(std::make_unique<FixedSource>(items, &returned));
    sources.push_back(std::make_unique<GateSource>(release));
    std::shared_ptr<FetchJob> job = startJob(app, std::move(sources));
    while (!returned) std::this_thread::yield();
    // The first source's items are taken in after it returns; give that
    // time before the polls, which are of the job as it then stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Polls p = poll(app);
    std::printf(
        "job call, running, %zu items arrived: median %.3f ms (fastest %.3f, slowest %.3f), %zu bytes\n",
        n, p.median, p.fastest, p.slowest, p.bytes);
    const bench::Clock::time_point released = bench::Clock::now();
    release = true;
    waitForEnd(*job);
    std::printf(
        "job of two sources, %zu items arrived, ends %.1f ms after its last source returns\n", n,
        bench::msSince(released));
  }
  return 0;
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) { return murmuro::run(argc, argv); }
