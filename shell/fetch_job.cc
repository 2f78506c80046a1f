#include "shell/fetch_job.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

#include "base/free_memory.h"
#include "base/parallel.h"

namespace murmuro {

// Where one item's JSON text lies, its comma included: which of its
// block's texts, and where in it.
struct TextSpan {
  std::size_t text;
  std::size_t at;
  std::size_t size;
};

// One source's items as it handed them back, and their JSON texts, written
// as it returned: the items of each task of the pool one after another in
// one text, each followed by a comma, so that many items take one
// allocation. The texts are shared with every reply that holds them.
struct FetchJob::Block {
  std::vector<Item> items;
  std::shared_ptr<const std::vector<std::string>> texts;
  std::vector<TextSpan> spans;  // one an item
};

// The item list of a reply: the texts of the items of the first `arrived`
// blocks, in order, as views of the blocks' texts (one piece for items that
// follow each other in one text), the last without its comma.
struct FetchJob::ItemList {
  std::size_t arrived = 0;
  std::vector<std::shared_ptr<const std::vector<std::string>>> texts;  // what the pieces lie in
  std::vector<std::string_view> pieces;
};

namespace {

// Items that one thread of the pool takes in at a time.
constexpr std::size_t kItemsATask = 64;

// The texts are written side by side on the worker pool.
FetchJob::Block written(std::vector<Item> items) {
  FetchJob::Block block;
  const std::size_t tasks = (items.size() + kItemsATask - 1) / kItemsATask;
  auto texts = std::make_shared<std::vector<std::string>>(tasks);
  block.spans.resize(items.size());
  parallelFor(tasks, [&](std::size_t task) {
    const std::size_t begin = task * kItemsATask;
    const std::size_t end = std::min(items.size(), begin + kItemsATask);
    std::size_t room = 0;
    for (std::size_t i = begin; i < end; ++i) room += itemJSONRoom(items[i]) + 1;
    std::string& text = (*texts)[task];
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
  block.texts = std::move(texts);
  return block;
}

std::vector<ItemAt> orderOf(const std::vector<std::shared_ptr<FetchJob::Block>>& blocks) {
  std::vector<const std::vector<Item>*> items;
  items.reserve(blocks.size());
  for (const auto& block : blocks) items.push_back(&block->items);
  return mergeInOrder(items);
}

// The list of `blocks` (the arrived ones, in arrival order) in item order.
std::shared_ptr<const FetchJob::ItemList> listOf(
    const std::vector<std::shared_ptr<FetchJob::Block>>& blocks, const std::vector<ItemAt>& order) {
  auto list = std::make_shared<FetchJob::ItemList>();
  list->arrived = blocks.size();
  for (const auto& block : blocks) list->texts.push_back(block->texts);
  std::vector<std::string_view>& pieces = list->pieces;
  for (ItemAt at : order) {
    const FetchJob::Block& block = *blocks[at.block];
    const TextSpan span = block.spans[at.index];
    const std::string_view text((*block.texts)[span.text].data() + span.at, span.size);
    if (!pieces.empty() && pieces.back().data() + pieces.back().size() == text.data())
      pieces.back() = std::string_view(pieces.back().data(), pieces.back().size() + text.size());
    else
      pieces.push_back(text);
  }
  if (!pieces.empty()) pieces.back().remove_suffix(1);  // the last item's comma
  return list;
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
// reply. `list` is written as "items", or null when there is none; its
// pieces go out as they are, between the parts of the rest, and the reply
// keeps the list, and so the texts they lie in.
ApiReplyText replyText(std::size_t arrived, std::shared_ptr<const FetchJob::ItemList> list,
                       const std::optional<std::vector<std::string>>& problems,
                       const std::string& progress, bool running,
                       const std::vector<SourceState>& sources) {
  std::string frame;  // the reply with its item list empty
  std::size_t listAt = 0;
  JsonWriter out(frame);
  out.beginObject();
  out.key("arrived");
  out.number(arrived);
  out.key("items");
  if (list) {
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
  out.key("sources");
  out.beginArray();
  for (const SourceState& source : sources) {
    out.beginObject();
    out.key("name");
    out.string(source.name);
    if (!source.problem.empty()) {
      out.key("problem");
      out.string(source.problem);
    }
    out.key("state");
    out.string(source.state);
    out.endObject();
  }
  out.endArray();
  out.endObject();
  frame += '\n';

  if (!list || list->pieces.empty()) return wholeBody(std::move(frame));
  auto reply = std::make_shared<SharedBody>();
  reply->texts.push_back(std::move(frame));
  // Views of the frame are taken only now that it stays where it is.
  const std::string_view whole = reply->texts.back();
  reply->pieces.push_back(whole.substr(0, listAt));
  reply->pieces.insert(reply->pieces.end(), list->pieces.begin(), list->pieces.end());
  reply->pieces.push_back(whole.substr(listAt));
  reply->kept = std::move(list);
  return reply;
}

}  // namespace

std::vector<ItemAt> mergeInOrder(std::span<const std::vector<Item>* const> blocks) {
  std::vector<ItemAt> order;
  std::size_t total = 0;
  for (const std::vector<Item>* block : blocks) total += block->size();
  order.reserve(total);
  for (std::size_t b = 0; b < blocks.size(); ++b)
    for (std::size_t i = 0; i < blocks[b]->size(); ++i) order.push_back({b, i});
  std::stable_sort(order.begin(), order.end(), [&blocks](ItemAt x, ItemAt y) {
    return startsBefore((*blocks[x.block])[x.index], (*blocks[y.block])[y.index]);
  });
  return order;
}

ApiReplyText FetchJob::snapshot(std::optional<std::size_t> seen) const {
  std::string progress;
  std::optional<std::vector<std::string>> problems;
  std::vector<SourceState> sources;
  std::shared_ptr<const ItemList> list;
  {
    MutexLock lock(mu_);
    if (finished_) return finished_;
    progress = progress_;
    problems = problems_;
    sources = sources_;
    list = list_;
  }
  const std::size_t arrived = list ? list->arrived : 0;
  if (seen && *seen == arrived) list = nullptr;
  if (!list && !seen) list = std::make_shared<const ItemList>();
  return replyText(arrived, std::move(list), problems, progress, true, sources);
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

void FetchJob::expect(std::vector<std::string> names) {
  MutexLock lock(mu_);
  for (std::string& name : names) sources_.push_back({std::move(name)});
}

void FetchJob::arrive(std::size_t source, std::vector<Item> items, const Error& err) {
  const bool found = !items.empty();
  auto block = std::make_shared<Block>(written(std::move(items)));  // outside every lock
  std::vector<std::shared_ptr<Block>> blocks;
  {
    MutexLock lock(mu_);
    SourceState& state = sources_[source];
    // A cancelled source says nothing of its own: finish() adds "Stopped." once.
    if (err && !err.is(Error::Kind::kCancelled)) {
      state.state = "failed";
      state.problem = errMessage(err);
      std::string line = state.problem;
      if (found) line += " (" + state.name + " items found before the problem are still shown.)";
      if (!problems_) problems_.emplace();
      problems_->push_back(std::move(line));
    } else {
      state.state = err ? "stopped" : "done";
    }
    blocks_.push_back(std::move(block));
    blocks = blocks_;
  }
  // The list is put in order outside the lock; of two sources that return
  // together, the list that holds both is kept.
  std::shared_ptr<const ItemList> list = listOf(blocks, orderOf(blocks));
  MutexLock lock(mu_);
  if (!list_ || list_->arrived < list->arrived) list_ = std::move(list);
}

std::optional<Item> FetchJob::itemWith(std::string_view key) const {
  MutexLock lock(mu_);
  const Item* found = nullptr;
  if (items_) {
    for (const Item& item : *items_)
      if (item.key == key) found = &item;
  } else {
    for (const auto& block : blocks_)
      for (const Item& item : block->items)
        if (item.key == key && (found == nullptr || !startsBefore(item, *found))) found = &item;
  }
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::shared_ptr<const std::vector<Item>> FetchJob::takeSorted() {
  std::vector<std::shared_ptr<Block>> blocks;
  {
    MutexLock lock(mu_);
    blocks = blocks_;
  }
  // The order is found outside the lock; only the moves are made under it.
  const std::vector<ItemAt> order = orderOf(blocks);
  MutexLock lock(mu_);
  // The blocks one after another in one vector (the only block's own when
  // there is one), then put in the list's order where they lie.
  std::vector<std::size_t> firstOf;
  std::size_t total = 0;
  for (const auto& block : blocks) {
    firstOf.push_back(total);
    total += block->items.size();
  }
  auto sorted = std::make_shared<std::vector<Item>>();
  for (const auto& block : blocks) {
    if (sorted->empty()) {
      *sorted = std::move(block->items);
      sorted->reserve(total);
    } else {
      sorted->insert(sorted->end(), std::make_move_iterator(block->items.begin()),
                     std::make_move_iterator(block->items.end()));
    }
  }
  std::vector<std::size_t> positions;
  positions.reserve(total);
  for (ItemAt at : order) positions.push_back(firstOf[at.block] + at.index);
  moveIntoOrder(*sorted, std::move(positions));
  items_ = sorted;
  return sorted;
}

void FetchJob::finish(std::shared_ptr<const std::vector<Item>> items) {
  const bool stopped = ctx_.err().is(Error::Kind::kCancelled);
  std::optional<std::vector<std::string>> problems;
  std::vector<SourceState> sources;
  std::shared_ptr<const ItemList> list;
  {
    MutexLock lock(mu_);
    problems = problems_;
    sources = sources_;
    list = list_;
  }
  if (stopped) {
    if (!problems) problems.emplace();
    problems->push_back("Stopped.");
  }
  // Every source has returned, so nothing changes the job from here on: its
  // reply is made once, outside the lock, from the items' texts as they
  // are, and published with the result.
  const std::size_t arrived = list ? list->arrived : 0;
  if (!list) list = std::make_shared<const ItemList>();
  ApiReplyText reply = replyText(arrived, std::move(list), problems, std::string(), false, sources);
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
  std::vector<std::string> names;
  for (const auto& source : sources) names.push_back(source->name());
  job->expect(std::move(names));

  auto task = [&app, job, sources = std::move(sources), from, to] {
    auto fetchOne = [&](std::size_t i) {
      FetchResult fetched;
      try {
        fetched = sources[i]->fetch(job->ctx_, from, to,
                                    [&job](const std::string& text) { job->setProgress(text); });
      } catch (const std::exception& e) {
        // An exception must not end the program and lose the other sources'
        // items; it becomes this source's problem line.
        fetched.err = Error::other(e.what());
      }
      job->arrive(i, std::move(fetched.items), fetched.err);
    };

    // A bounded set of workers takes the sources in request order, so that a
    // request naming a thousand services cannot exhaust the threads.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < sources.size();) fetchOne(i);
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

    std::shared_ptr<const std::vector<Item>> items = job->takeSorted();
    // Only the current job replaces the items. A job that a newer fetch has
    // replaced may end after it; letting it overwrite them would make an
    // export of the newest result, which is what the page shows, miss items.
    std::shared_ptr<const std::vector<Item>> replaced = app.storeItems(job.get(), items);
    job->finish(std::move(items));
    // The replaced items go only now, so that freeing them does not keep the
    // page waiting for the result; what they and the service replies held
    // goes back to the system, rather than stay resident until an export.
    replaced.reset();
    releaseFreeMemory();
  };

  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& e) {
    job->addProblem(errMessage(Error::other(std::string("couldn't start the fetch: ") + e.what())));
    job->finish(std::make_shared<const std::vector<Item>>());
  }
}

}  // namespace murmuro
