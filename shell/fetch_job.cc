#include "shell/fetch_job.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace murmuro {

ApiReply FetchJob::snapshot() const {
  bool running;
  std::string progress;
  std::shared_ptr<const std::vector<Item>> items;
  std::optional<std::vector<std::string>> problems;
  {
    MutexLock lock(mu_);
    running = running_;
    progress = progress_;
    items = items_;
    problems = problems_;
  }

  // Members in byte order of their keys, as every map-built reply.
  ApiReply out = ApiReply::object();
  if (items) {
    ApiReply list = ApiReply::array();
    for (const Item& item : *items) list.push_back(toJSON(item));
    out["items"] = std::move(list);
  } else {
    out["items"] = nullptr;
  }
  out["problems"] = problems ? ApiReply(*problems) : ApiReply(nullptr);
  out["progress"] = std::move(progress);
  out["running"] = running;
  return out;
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

void FetchJob::finish(std::vector<Item> sorted) {
  auto items = std::make_shared<const std::vector<Item>>(std::move(sorted));
  const bool stopped = ctx_.err().Is(Error::Kind::kCancelled);
  {
    MutexLock lock(mu_);
    items_ = std::move(items);
    running_ = false;
    progress_.clear();
    if (stopped) {
      if (!problems_) problems_.emplace();
      problems_->push_back("Stopped.");
    }
  }
  ctx_.cancel();  // releases the context; the sources have all returned
}

void startFetchJob(App& app, std::shared_ptr<FetchJob> job,
                   std::vector<std::unique_ptr<Source>> sources, Timestamp from, Timestamp to) {
  auto task = [&app, job, sources = std::move(sources), from, to] {
    Mutex resultMu;
    std::vector<Item> result;  // whole per-source blocks, in the order the sources finished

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
      {
        MutexLock lock(resultMu);
        result.insert(result.end(), std::make_move_iterator(fetched.items.begin()),
                      std::make_move_iterator(fetched.items.end()));
      }
      // A cancelled source says nothing of its own: finish() adds "Stopped." once.
      if (fetched.err && !fetched.err.Is(Error::Kind::kCancelled)) {
        std::string line = errMessage(fetched.err);
        if (found) line += " (" + source.name() + " items found before the problem are still shown.)";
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

    sortItems(result);
    ItemMap byKey;
    byKey.reserve(result.size());
    for (const Item& item : result) byKey.insert_or_assign(item.Key, item);  // later wins
    // Only the current job replaces the map. A job that a newer fetch has
    // replaced may end after it; letting it overwrite the map would make an
    // export of the newest result, which is what the page shows, miss items.
    app.storeItems(job.get(), std::move(byKey));
    job->finish(std::move(result));
  };

  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    job->addProblem(errMessage(Error::Other(std::string("couldn't start the fetch: ") + e.what())));
    job->finish({});
  }
}

}  // namespace murmuro
