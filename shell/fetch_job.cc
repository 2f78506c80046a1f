#include "shell/fetch_job.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "base/parallel.h"

namespace murmuro {

namespace {

// Items that one thread of the pool takes in at a time.
constexpr std::size_t kItemsATask = 64;

// What the job makes of each item as its source returns, so that the end
// of the job costs little more than moves: the item's JSON text, a piece of
// the finished reply, and the copy that goes into the App's item map.
struct Arrived {
  std::string text;
  Item copy;
};

// Made side by side on the worker pool.
std::vector<Arrived> arrive(const std::vector<Item>& items) {
  std::vector<Arrived> arrived(items.size());
  parallelFor((items.size() + kItemsATask - 1) / kItemsATask, [&](std::size_t task) {
    const std::size_t end = std::min(items.size(), (task + 1) * kItemsATask);
    for (std::size_t i = task * kItemsATask; i < end; ++i)
      arrived[i] = {itemJSONText(items[i]), items[i]};
  });
  return arrived;
}

// The reply text; members in byte order of their keys, as every map-built
// reply. `items` holds the items' JSON texts in reply order, or nothing
// while the job runs. The texts become pieces of the reply as they are,
// each but the last with its comma, between the pieces of the rest.
ApiReplyText replyText(std::optional<std::vector<std::string>> items,
                       const std::optional<std::vector<std::string>>& problems,
                       const std::string& progress, bool running) {
  std::string frame;  // the reply with its item list empty
  std::size_t listAt = 0;
  JsonWriter out(frame);
  out.beginObject();
  out.key("items");
  if (items) {
    out.beginArray();
    listAt = frame.size();
    out.endArray();
  } else {
    out.null();
  }
  out.key("problems");
  if (problems) {
    out.beginArray();
    for (const std::string& line : *problems) out.string(line);
    out.endArray();
  } else {
    out.null();
  }
  out.key("progress");
  out.string(progress);
  out.key("running");
  out.boolean(running);
  out.endObject();
  frame += '\n';

  auto pieces = std::make_shared<std::vector<std::string>>();
  if (!items || items->empty()) {
    pieces->push_back(std::move(frame));
    return pieces;
  }
  pieces->reserve(items->size() + 2);
  pieces->push_back(frame.substr(0, listAt));
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (i + 1 < items->size()) (*items)[i] += ',';
    pieces->push_back(std::move((*items)[i]));
  }
  pieces->push_back(frame.substr(listAt));
  return pieces;
}

}  // namespace

ApiReplyText FetchJob::snapshot() const {
  std::string progress;
  std::optional<std::vector<std::string>> problems;
  {
    MutexLock lock(mu_);
    if (finished_) return finished_;
    progress = progress_;
    problems = problems_;
  }
  return replyText(std::nullopt, problems, progress, true);
}

std::shared_ptr<const std::vector<Item>> FetchJob::result() const {
  MutexLock lock(mu_);
  return items_;
}

std::vector<std::string> FetchJob::problems() const {
  MutexLock lock(mu_);
  return problems_.value_or(std::vector<std::string>{});
}

std::string FetchJob::progress() const {
  MutexLock lock(mu_);
  return progress_;
}

bool FetchJob::running() const {
  MutexLock lock(mu_);
  return running_;
}

void FetchJob::setProgress(const std::string& text) {
  MutexLock lock(mu_);
  progress_ = text;
}

void FetchJob::addProblem(std::string line) {
  MutexLock lock(mu_);
  if (!problems_) problems_.emplace();
  problems_->push_back(std::move(line));
}

void FetchJob::finish(std::vector<Item> sorted, std::vector<std::string> texts) {
  auto items = std::make_shared<const std::vector<Item>>(std::move(sorted));
  const bool stopped = ctx_.err().Is(Error::Kind::kCancelled);
  std::optional<std::vector<std::string>> problems;
  {
    MutexLock lock(mu_);
    problems = problems_;
  }
  if (stopped) {
    if (!problems) problems.emplace();
    problems->push_back("Stopped.");
  }
  // Every source has returned, so nothing changes the job from here on: its
  // reply is made once, outside the lock, from the items' texts as they
  // are, and published with the result.
  ApiReplyText reply = replyText(std::move(texts), problems, std::string(), false);
  {
    MutexLock lock(mu_);
    items_ = std::move(items);
    problems_ = std::move(problems);
    running_ = false;
    progress_.clear();
    finished_ = std::move(reply);
  }
  ctx_.cancel();  // releases the context; the sources have all returned
}

void startFetchJob(App& app, std::shared_ptr<FetchJob> job,
                   std::vector<std::unique_ptr<Source>> sources, Timestamp from, Timestamp to) {
  auto task = [&app, job, sources = std::move(sources), from, to] {
    Mutex resultMu;
    // Whole per-source blocks, in the order the sources finished, and what
    // was made of each item beside it.
    std::vector<Item> result;
    std::vector<Arrived> arrived;

    auto fetchOne = [&](Source& source) {
      FetchResult fetched;
      try {
        fetched = source.fetch(job->ctx_, from, to,
                               [&job](const std::string& text) { job->setProgress(text); });
      } catch (const std::exception& e) {
        // An exception must not end the program and lose the other sources'
        // items; it becomes this source's problem line.
        fetched.err = Error::Other(e.what());
      }
      const bool found = !fetched.items.empty();
      std::vector<Arrived> made = arrive(fetched.items);  // outside every lock
      {
        MutexLock lock(resultMu);
        result.insert(result.end(), std::make_move_iterator(fetched.items.begin()),
                      std::make_move_iterator(fetched.items.end()));
        arrived.insert(arrived.end(), std::make_move_iterator(made.begin()),
                       std::make_move_iterator(made.end()));
      }
      // A cancelled source says nothing of its own: finish() adds "Stopped." once.
      if (fetched.err && !fetched.err.Is(Error::Kind::kCancelled)) {
        std::string line = errMessage(fetched.err);
        if (found)
          line += " (" + source.name() + " items found before the problem are still shown.)";
        job->addProblem(std::move(line));
      }
    };

    // A bounded set of workers takes the sources in request order, so that a
    // request naming a thousand services cannot exhaust the threads.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < sources.size();) fetchOne(*sources[i]);
    };
    std::vector<std::thread> workers;
    const std::size_t wanted = std::min(sources.size(), kMaxParallelSources);
    for (std::size_t k = 0; k < wanted; ++k) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // carry on with the workers there are
      }
    }
    if (workers.empty()) worker();  // no thread to spare: fetch one by one here
    for (std::thread& t : workers) t.join();

    // The order sortItems gives, applied to the items and what was made of
    // them alike.
    std::vector<std::size_t> order(result.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&result](std::size_t a, std::size_t b) {
      return startsBefore(result[a], result[b]);
    });
    std::vector<Item> sorted;
    std::vector<std::string> texts;
    ItemMap byKey;
    sorted.reserve(order.size());
    texts.reserve(order.size());
    byKey.reserve(order.size());
    for (std::size_t i : order) {
      sorted.push_back(std::move(result[i]));
      texts.push_back(std::move(arrived[i].text));
      std::string key = arrived[i].copy.Key;
      byKey.insert_or_assign(std::move(key), std::move(arrived[i].copy));  // later wins
    }
    // Only the current job replaces the map. A job that a newer fetch has
    // replaced may end after it; letting it overwrite the map would make an
    // export of the newest result, which is what the page shows, miss items.
    ItemMap replaced = app.storeItems(job.get(), std::move(byKey));
    job->finish(std::move(sorted), std::move(texts));
    // The replaced map goes only now, so that freeing it does not keep the
    // page waiting for the result.
  };

  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    job->addProblem(errMessage(Error::Other(std::string("couldn't start the fetch: ") + e.what())));
    job->finish({}, {});
  }
}

}  // namespace murmuro
