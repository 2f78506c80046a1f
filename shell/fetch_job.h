// FetchJob: one background fetch of items from one or more sources, as the
// page starts it with "/api/fetch" and polls it with "/api/job".
//
// A job is made running with the progress line "Starting…". Its task runs
// the sources side by side, each on a worker thread of its own (at most
// kMaxParallelSources at once; the rest wait for a free worker), collects
// their items, sorts them by start time, hands them to the application's
// item map and stores them as the job's result. A source that fails leaves
// its items in the result and adds one problem line; cancel() (Stop, or a
// newer fetch) makes the sources return early and ends the job with the
// problem "Stopped.".
//
// Thread-safe: every public method may be called from any thread. The job's
// own mutex guards its four shown fields; it is never held while calling out
// (a source, the settings, the App), so the lock order App's mutex, then a
// job's, is the only nesting.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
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

// The items' JSON texts of a finished job: the texts they lie in, many
// items to a text, and where each lies, its comma included, in reply order.
struct TextSpan {
  std::size_t text;  // which of the texts
  std::size_t at;
  std::size_t size;
};
struct ItemTexts {
  std::vector<std::string> texts;
  std::vector<TextSpan> spans;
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
  // "/api/job": members "items" (null while running, then the sorted
  // result, possibly []), "problems" (null until the first), "progress" and
  // "running", in that order. Later changes to the job do not alter a
  // snapshot already taken. While the job runs, the job's mutex is held
  // only to copy the small fields and the text is built after; a finished
  // job never changes, so its text is made once, when it finishes, of the
  // items' JSON texts written as each source returned (pieces, not copied
  // into one), and every later call shares those bytes. Safe to call under
  // app.mu.
  ApiReplyText snapshot() const EXCLUDES(mu_);

  // The sorted result once the job has ended; null while it runs.
  std::shared_ptr<const std::vector<Item>> result() const;

  // The problem lines so far.
  std::vector<std::string> problems() const;

  // The progress line as it is now; empty once the job has ended.
  std::string progress() const;

  // True until the job has stored its result: the snapshot's "running"
  // without building the rest, for the idle check under App's mutex.
  bool running() const EXCLUDES(mu_);

 private:
  friend void startFetchJob(App& app, std::shared_ptr<FetchJob> job,
                            std::vector<std::unique_ptr<Source>> sources, Timestamp from,
                            Timestamp to);

  void setProgress(const std::string& text) EXCLUDES(mu_);
  void addProblem(std::string line) EXCLUDES(mu_);
  // Stores the result, ends the job and releases its context. `texts` are
  // the items' JSON texts, their spans in the same order.
  void finish(std::shared_ptr<const std::vector<Item>> sorted, ItemTexts texts) EXCLUDES(mu_);

  // Constant after construction.
  const Context ctx_;

  mutable Mutex mu_;
  bool running_ GUARDED_BY(mu_) = true;
  std::string progress_ GUARDED_BY(mu_) = "Starting\u2026";
  std::shared_ptr<const std::vector<Item>> items_ GUARDED_BY(mu_);  // null while running
  std::optional<std::vector<std::string>> problems_ GUARDED_BY(mu_);
  ApiReplyText finished_ GUARDED_BY(mu_);  // the reply once the job has ended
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
