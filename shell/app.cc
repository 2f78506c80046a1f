/*
 * Guards the state that request handlers and the fetch job share, with one mutex held briefly in
 * each function. A fetch hands in its finished list as a whole, and exports take a shared pointer
 * to that list under the lock, then index and read it outside. Exports in progress are counted, so
 * that both the wait at the end of the run and the idle check can see them.
 */
#include "shell/app.h"

#include <string_view>
#include <unordered_map>

#include "base/free_memory.h"
#include "fonts/font_source.h"
#include "shell/fetch_job.h"

namespace murmuro {

std::shared_ptr<FetchJob> App::currentJob() {
  MutexLock lock(mu_);
  return job_;
}

void App::replaceJob(std::shared_ptr<FetchJob> job) {
  MutexLock lock(mu_);
  if (job_) job_->cancel();
  job_ = std::move(job);
}

void App::cancelJob() {
  MutexLock lock(mu_);
  if (job_) job_->cancel();
}

void App::prepareFontsAhead() {
  MutexLock lock(mu_);
  if (fonts_ != nullptr) return;
  fonts_ = std::make_unique<BackgroundWork>(1);
  fonts_->add(prepareFonts);
}

void App::giveBackAfterPdf() {
  MutexLock lock(mu_);
  if (givingBack_ == nullptr) givingBack_ = std::make_unique<BackgroundWork>(1);
  givingBack_->add([] {
    // The threads first: glibc hands back what it kept for each thread as
    // the thread ends, and the trim then returns those pages too.
    endWaitingThreads();
    releaseFontMemory();
    releaseFreeMemory();
  });
}

std::shared_ptr<const std::vector<Item>> App::storeItems(
    const FetchJob* from, std::shared_ptr<const std::vector<Item>> items) {
  MutexLock lock(mu_);
  // Testing the job and swapping under one hold keeps a fetch that has just been replaced from
  // overwriting the stored items.
  if (job_.get() == from) items_.swap(items);
  return items;
}

std::shared_ptr<const std::vector<Item>> App::storedItems() {
  MutexLock lock(mu_);
  return items_;
}

namespace {

// The item for each key among `items`; of equal keys the later.
std::unordered_map<std::string_view, const Item*> byKey(const std::vector<Item>& items) {
  std::unordered_map<std::string_view, const Item*> found;
  found.reserve(items.size());
  // The map's keys and pointers both lead into `items`, so it is usable only while that list
  // lives; `lent` keeps it alive in the callers below.
  for (const Item& item : items) found.insert_or_assign(item.key, &item);
  return found;
}

}  // namespace

LentItems App::everyItem() {
  LentItems lent{storedItems(), {}};
  const auto found = byKey(*lent.items);
  lent.refs.reserve(found.size());
  for (const auto& [key, item] : found) lent.refs.push_back(item);
  return lent;
}

LentItems App::itemsFor(const std::vector<std::string>& keys) {
  LentItems lent{storedItems(), {}};
  const auto found = byKey(*lent.items);
  lent.refs.reserve(keys.size());
  for (const std::string& key : keys) {
    // A key asked for twice is lent twice.
    if (auto it = found.find(key); it != found.end()) lent.refs.push_back(it->second);
  }
  return lent;
}

Clock::TimePoint App::lastPing() {
  MutexLock lock(mu_);
  return lastPing_;
}

void App::setLastPing(Clock::TimePoint when) {
  MutexLock lock(mu_);
  lastPing_ = when;
}

App::RunningExport::RunningExport(App& app) : app_(app) {
  MutexLock lock(app_.mu_);
  ++app_.exports_;
}

App::RunningExport::~RunningExport() {
  MutexLock lock(app_.mu_);
  if (--app_.exports_ == 0) app_.exportEnded_.notifyAll();
}

bool App::waitForExports(std::chrono::steady_clock::duration limit) {
  // The deadline is fixed once, so repeated wake-ups can't stretch the wait.
  const auto until = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mu_);
  while (exports_ > 0) {
    // After a timeout the count is read again, as the last export may have ended at that very
    // moment.
    if (!exportEnded_.waitUntil(mu_, until)) return exports_ == 0;
  }
  return true;
}

bool App::idleLongerThan(Clock::Duration limit) {
  MutexLock lock(mu_);
  // The job's "running" without building its snapshot.
  return clock.now() - lastPing_ > limit && !(job_ && job_->running()) && exports_ == 0;
}

}  // namespace murmuro
