// App: the one application record, made at start-up and shared by every
// request handler and by the fetch job for the whole run. The program never
// destroys it: the process ends while those threads may still use it.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/mutex.h"
#include "base/parallel.h"
#include "settings/settings.h"
#include "sources/item.h"

namespace murmuro {

class FetchJob;

// Stored items lent out without copying them: `refs` point into `items`,
// which stay as they are while this is kept.
struct LentItems {
  std::shared_ptr<const std::vector<Item>> items;
  std::vector<const Item*> refs;  // the export runner's ItemRefs
};

class App {
 public:
  App(std::string token, std::unique_ptr<SettingsStore> settings, Clock& clock)
      : token(std::move(token)),
        settings(std::move(settings)),
        clock(clock),
        lastPing_(clock.now()) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Constant after start-up.
  const std::string token;                        // 48 lowercase hexadecimal characters
  const std::unique_ptr<SettingsStore> settings;  // has its own mutex
  Clock& clock;
  int port = 0;  // written before serving starts

  // Raised once by the quit call (cancel()); the main loop waits on it.
  Context quit = Context::background();

  // The shared state below is reached only through these functions, each
  // holding the record's mutex for its own short while. The only nesting is
  // that mutex, then a job's own; none is held across a service call, an
  // export or a dialog.

  // The current fetch, or null before the first.
  std::shared_ptr<FetchJob> currentJob() EXCLUDES(mu_);
  // Makes `job` the current fetch and cancels the one it replaces.
  void replaceJob(std::shared_ptr<FetchJob> job) EXCLUDES(mu_);
  // Cancels the current fetch, if there is one.
  void cancelJob() EXCLUDES(mu_);

  // Makes `items`, a fetch's sorted result, shared with its job rather than
  // copied, the items that exports draw from, provided `from` is still the
  // current fetch (null stands for none, before the first); of items with
  // equal keys the later counts. Returns the items that were replaced (or
  // `items`, when they were not stored), so that the caller frees them
  // when that suits it, outside the lock.
  std::shared_ptr<const std::vector<Item>> storeItems(
      const FetchJob* from, std::shared_ptr<const std::vector<Item>> items) EXCLUDES(mu_);
  // Every stored item, one for each key (of equal keys the later), lent
  // rather than copied, in no particular order.
  LentItems everyItem() EXCLUDES(mu_);
  // The items of `keys` among the stored ones, in that order, lent rather
  // than copied; unknown keys are left out. An export keeps them for as
  // long as it runs, also when a newer fetch replaces them meanwhile.
  LentItems itemsFor(const std::vector<std::string>& keys) EXCLUDES(mu_);

  // Starts looking up the installed fonts beside what the caller does next,
  // once per run: every export follows a fetch, and the first PDF finds
  // them ready rather than wait for the system's font lists. The lookup
  // ends, at the latest, with the record.
  void prepareFontsAhead() EXCLUDES(mu_);

  // Gives back what a PDF export leaves and the next can make again: the
  // pool's waiting threads, the pages of the font files read, the heap's
  // free pages. Done on a thread of its own beside the reply: done before
  // it, ending the threads alone held the reply up for a millisecond or
  // two, and several on a busy machine.
  void giveBackAfterPdf() EXCLUDES(mu_);

  // An export call in progress, counted from its start to its reply while
  // this is kept: the end of the run waits for it (waitForExports), and the
  // idle rule does not end the run under it.
  class RunningExport {
   public:
    explicit RunningExport(App& app);
    ~RunningExport();
    RunningExport(const RunningExport&) = delete;
    RunningExport& operator=(const RunningExport&) = delete;

   private:
    App& app_;
  };

  // Waits until no export call is in progress, for at most `limit` of real
  // time; false when one still is.
  bool waitForExports(std::chrono::steady_clock::duration limit) EXCLUDES(mu_);

  // The time of the last accepted API call (start-up before the first).
  Clock::TimePoint lastPing() EXCLUDES(mu_);
  void setLastPing(Clock::TimePoint when) EXCLUDES(mu_);
  // The idle rule's question, asked under one hold of the mutex: was the
  // last call more than `limit` ago, with no fetch and no export running?
  bool idleLongerThan(Clock::Duration limit) EXCLUDES(mu_);

 private:
  Mutex mu_;
  std::shared_ptr<FetchJob> job_ GUARDED_BY(mu_);
  // The items of the fetch that ended last; never changed, so read outside
  // the lock once taken.
  std::shared_ptr<const std::vector<Item>> items_ GUARDED_BY(mu_) =
      std::make_shared<const std::vector<Item>>();
  Clock::TimePoint lastPing_ GUARDED_BY(mu_);
  std::unique_ptr<BackgroundWork> fonts_ GUARDED_BY(mu_);  // made by the first prepareFontsAhead
  std::unique_ptr<BackgroundWork> givingBack_ GUARDED_BY(mu_);  // by the first giveBackAfterPdf
  int exports_ GUARDED_BY(mu_) = 0;                             // export calls in progress
  CondVar exportEnded_;

  // The stored items, to read outside the lock.
  std::shared_ptr<const std::vector<Item>> storedItems() EXCLUDES(mu_);
};

}  // namespace murmuro
