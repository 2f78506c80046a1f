// FetchJob: one background fetch of items from one or more sources, as the
// page starts it with "/api/fetch" and polls it with "/api/job".
//
// A job is made running with the progress line "Starting…". Its task runs
// the sources side by side, each on a worker thread of its own (at most
// kMaxParallelSources at once; the rest wait for a free worker). As each
// source returns, its items join the job's list, in the order of
// startsBefore, and the list is what the job's reply holds from then on, so
// that a fast service's items are shown while a slow one is still read.
// When every source has returned, the sorted items go to the application's
// item map and become the job's result. A source that fails leaves its
// items in the result and adds one problem line; cancel() (Stop, or a newer
// fetch) makes the sources return early and ends the job with the problem
// "Stopped.".
//
// Thread-safe: every public method may be called from any thread. The job's
// own mutex guards its shown fields; it is never held while calling out
// (a source, the settings, the App) or while the list is put in order, so
// the lock order App's mutex, then a job's, is the only nesting.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/mutex.h"
#include "base/timestamp.h"
#include "shell/api.h"
#include "shell/app.h"
#include "sources/item.h"
#include "sources/source.h"

namespace murmuro {

inline constexpr std::size_t kMaxParallelSources = 16;

// Where an item lies among blocks of items: which block, which of its items.
struct ItemAt {
  std::size_t block;
  std::size_t index;
  bool operator==(const ItemAt&) const = default;
};

// The items of `blocks` in the order of startsBefore; items that start
// together keep the order of the blocks, then each block's own order. Pure.
std::vector<ItemAt> mergeInOrder(std::span<const std::vector<Item>* const> blocks);

// One source's part of a job's reply: "reading" until it returns, then
// "done", "failed" (with its problem, without the job's note on items
// found before it) or "stopped".
struct SourceState {
  std::string name;
  std::string state = "reading";
  std::string problem;
};

class FetchJob {
 public:
  // A running job whose sources stop when `ctx` ends. The job cancels `ctx`
  // itself when it has stored its result.
  explicit FetchJob(Context ctx) : ctx_(std::move(ctx)) {}
  FetchJob(const FetchJob&) = delete;
  FetchJob& operator=(const FetchJob&) = delete;

  // Cancels the job's context. Does nothing to a job that has ended.
  void cancel() const { ctx_.cancel(); }

  // The job's fields as they are now, as the text of the reply of
  // "/api/job": members "arrived" (how many sources have returned), "items"
  // (the items of those sources, sorted, possibly []), "problems" (null
  // until the first), "progress", "running" and "sources" (each one's
  // SourceState, in the order asked), in that order. While the job runs,
  // "items" is null when `seen` equals "arrived": a poller that has the
  // list already is not sent it again. Later changes to the job do not
  // alter a snapshot already taken. The items' JSON texts are written once,
  // as their source returns, and every reply that holds them shares those
  // bytes (pieces, not copied into one); a finished job never changes, so
  // its reply is made once, when it finishes. Safe to call under app.mu.
  ApiReplyText snapshot(std::optional<std::size_t> seen = std::nullopt) const EXCLUDES(mu_);

  // The sorted result once the job has ended; null while it runs.
  std::shared_ptr<const std::vector<Item>> result() const;

  // A copy of the item with `key` among those of the sources that have
  // returned (the last in the list's order when there are several, as in
  // the App's item map), or nullopt.
  std::optional<Item> itemWith(std::string_view key) const EXCLUDES(mu_);

  // The problem lines so far.
  std::vector<std::string> problems() const;

  // The progress line as it is now; empty once the job has ended.
  std::string progress() const;

  // True until the job has stored its result: the snapshot's "running"
  // without building the rest, for the idle check under App's mutex.
  bool running() const EXCLUDES(mu_);

  // The items that have arrived, in arrival order, and the list of their
  // JSON texts in reply order; defined in fetch_job.cc.
  struct Block;
  struct ItemList;

 private:
  friend void startFetchJob(App& app, std::shared_ptr<FetchJob> job,
                            std::vector<std::unique_ptr<Source>> sources, Timestamp from,
                            Timestamp to);

  void setProgress(const std::string& text) EXCLUDES(mu_);
  void addProblem(std::string line) EXCLUDES(mu_);
  // Names the sources, in the order asked, before any of them runs.
  void expect(std::vector<std::string> names) EXCLUDES(mu_);
  // Takes what source number `source` returned: its items join the list,
  // and its state and problem line are set.
  void arrive(std::size_t source, std::vector<Item> items, const Error& err) EXCLUDES(mu_);
  // Once every source has returned: the items in order, one vector, for
  // the App; the texts stay where they were written. The items are moved
  // under the job's lock, so that itemWith never sees one half moved.
  std::shared_ptr<const std::vector<Item>> takeSorted() EXCLUDES(mu_);
  // Stores the result, ends the job and releases its context.
  void finish(std::shared_ptr<const std::vector<Item>> sorted) EXCLUDES(mu_);

  // Constant after construction.
  const Context ctx_;

  mutable Mutex mu_;
  bool running_ GUARDED_BY(mu_) = true;
  std::string progress_ GUARDED_BY(mu_) = "Starting\u2026";
  std::shared_ptr<const std::vector<Item>> items_ GUARDED_BY(mu_);  // null while running
  std::optional<std::vector<std::string>> problems_ GUARDED_BY(mu_);
  std::vector<SourceState> sources_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<Block>> blocks_ GUARDED_BY(mu_);  // in the order they arrived
  std::shared_ptr<const ItemList> list_ GUARDED_BY(mu_);  // of the first list_->arrived blocks
  ApiReplyText finished_ GUARDED_BY(mu_);                 // the reply once the job has ended
};

// Runs `job` on a thread of its own and returns at once. The sources fetch
// from `from` (inclusive) to `to` (exclusive) with the job's context. When
// they have all returned, the sorted items replace the App's item map,
// provided `job` is still the current fetch, and then become the job's
// result; after that the job touches `app` no more. `app` must outlive
// every running job.
void startFetchJob(App& app, std::shared_ptr<FetchJob> job,
                   std::vector<std::unique_ptr<Source>> sources, Timestamp from, Timestamp to);

}  // namespace murmuro
