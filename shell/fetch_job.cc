#include "shell/fetch_job.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

#include "base/parallel.h"

namespace murmuro {

namespace {

// Items that one thread of the pool takes in at a time.
constexpr std::size_t kItemsATask = 64;

// One source's items as it handed them back, and their JSON texts, written
// as it returned so that the end of the job costs little more than moves:
// the items of each task of the pool one after another in one text, each
// followed by a comma, so that many items take one allocation.
struct Block {
  std::vector<Item> items;
  std::vector<std::string> texts;
  std::vector<TextSpan> spans;  // one an item
};

// The texts are written side by side on the worker pool.
Block arrive(std::vector<Item> items) {
  Block block;
  const std::size_t tasks = (items.size() + kItemsATask - 1) / kItemsATask;
  block.texts.resize(tasks);
  block.spans.resize(items.size());
  parallelFor(tasks, [&](std::size_t task) {
    const std::size_t begin = task * kItemsATask;
    const std::size_t end = std::min(items.size(), begin + kItemsATask);
    std::size_t room = 0;
    for (std::size_t i = begin; i < end; ++i) room += itemJSONRoom(items[i]) + 1;
    std::string& text = block.texts[task];
    text.reserve(room);
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t at = text.size();
      JsonWriter out(text);
      writeItemJSON(out, items[i]);
      text += ',';
      block.spans[i] = {task, at, text.size() - at};
    }
  });
  block.items = std::move(items);
  return block;
}

// Puts the item at order[k] in place k, for every k, moving each item once
// (the first of each cycle twice), where a sorted copy would need room for
// all of them again.
void moveIntoOrder(std::vector<Item>& items, std::vector<std::size_t> order) {
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (order[k] == k) continue;
    Item held = std::move(items[k]);
    std::size_t at = k;
    while (order[at] != k) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

// The reply text; members in byte order of their keys, as every map-built
// reply. `items` holds the items' texts, or nothing while the job runs; they
// become the reply's own texts, as they are, between the parts of the rest,
// and the pieces of the list run over them: one piece for items that
// follow each other in one text, and no comma after the last.
ApiReplyText replyText(std::optional<ItemTexts> items,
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

  if (!items || items->spans.empty()) return wholeBody(std::move(frame));
  auto reply = std::make_shared<SharedBody>();
  reply->texts = std::move(items->texts);
  reply->texts.push_back(std::move(frame));
  // Views are taken only now that the texts stay where they are.
  const std::string_view whole = reply->texts.back();
  std::vector<std::string_view>& pieces = reply->pieces;
  pieces.push_back(whole.substr(0, listAt));
  for (const TextSpan& span : items->spans) {
    const std::string_view text(reply->texts[span.text].data() + span.at, span.size);
    if (pieces.back().data() + pieces.back().size() == text.data())
      pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + text.size());
    else
      pieces.push_back(text);
  }
  pieces.back().remove_suffix(1);  // the last item's comma
  pieces.push_back(whole.substr(listAt));
  return reply;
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

void FetchJob::finish(std::shared_ptr<const std::vector<Item>> items, ItemTexts texts) {
  const bool stopped = ctx_.err().is(Error::Kind::kCancelled);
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
    std::vector<Block> blocks;  // in the order the sources finished

    auto fetchOne = [&](Source& source) {
      FetchResult fetched;
      try {
        fetched = source.fetch(job->ctx_, from, to,
                               [&job](const std::string& text) { job->setProgress(text); });
      } catch (const std::exception& e) {
        // An exception must not end the program and lose the other sources'
        // items; it becomes this source's problem line.
        fetched.err = Error::other(e.what());
      }
      const bool found = !fetched.items.empty();
      Block block = arrive(std::move(fetched.items));  // outside every lock
      {
        MutexLock lock(resultMu);
        blocks.push_back(std::move(block));
      }
      // A cancelled source says nothing of its own: finish() adds "Stopped." once.
      if (fetched.err && !fetched.err.is(Error::Kind::kCancelled)) {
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

    // The blocks one after another in one vector (the only block's own when
    // there is one), put in the order of startsBefore, stably, where it lies; the
    // texts stay where they were written.
    std::size_t total = 0;
    for (const Block& block : blocks) total += block.items.size();
    auto sorted = std::make_shared<std::vector<Item>>();
    ItemTexts texts;
    std::vector<TextSpan> spans;  // in the blocks' order
    spans.reserve(total);
    for (Block& block : blocks) {
      const std::size_t firstText = texts.texts.size();
      for (TextSpan span : block.spans) {
        span.text += firstText;
        spans.push_back(span);
      }
      std::move(block.texts.begin(), block.texts.end(), std::back_inserter(texts.texts));
      if (sorted->empty()) {
        *sorted = std::move(block.items);
        sorted->reserve(total);
      } else {
        sorted->insert(sorted->end(), std::make_move_iterator(block.items.begin()),
                       std::make_move_iterator(block.items.end()));
      }
    }
    std::vector<std::size_t> order(total);
    for (std::size_t i = 0; i < total; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&sorted](std::size_t a, std::size_t b) {
      return startsBefore((*sorted)[a], (*sorted)[b]);
    });
    texts.spans.reserve(total);
    for (std::size_t i : order) texts.spans.push_back(spans[i]);
    moveIntoOrder(*sorted, std::move(order));
    std::shared_ptr<const std::vector<Item>> items = std::move(sorted);
    // Only the current job replaces the items. A job that a newer fetch has
    // replaced may end after it; letting it overwrite them would make an
    // export of the newest result, which is what the page shows, miss items.
    std::shared_ptr<const std::vector<Item>> replaced = app.storeItems(job.get(), items);
    job->finish(std::move(items), std::move(texts));
    // The replaced items go only now, so that freeing them does not keep the
    // page waiting for the result.
  };

  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    job->addProblem(errMessage(Error::other(std::string("couldn't start the fetch: ") + e.what())));
    job->finish(std::make_shared<const std::vector<Item>>(), {});
  }
}

}  // namespace murmuro
