#include "shell/app.h"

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

ItemMap App::storeItems(const FetchJob* from, ItemMap items) {
  MutexLock lock(mu_);
  if (job_.get() == from) items_.swap(items);
  return items;
}

ItemMap App::itemMap() {
  MutexLock lock(mu_);
  return items_;
}

std::vector<Item> App::itemsFor(const std::vector<std::string>& keys) {
  std::vector<Item> found;
  MutexLock lock(mu_);
  for (const std::string& key : keys) {
    if (auto it = items_.find(key); it != items_.end()) found.push_back(it->second);
  }
  return found;
}

Clock::TimePoint App::lastPing() {
  MutexLock lock(mu_);
  return lastPing_;
}

void App::setLastPing(Clock::TimePoint when) {
  MutexLock lock(mu_);
  lastPing_ = when;
}

bool App::idleLongerThan(Clock::Duration limit) {
  MutexLock lock(mu_);
  // The job's "running" without building its snapshot.
  return clock.now() - lastPing_ > limit && !(job_ && job_->running());
}

}  // namespace murmuro
