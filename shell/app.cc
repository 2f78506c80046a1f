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

std::shared_ptr<const std::vector<Item>> App::storeItems(
    const FetchJob* from, std::shared_ptr<const std::vector<Item>> items) {
  MutexLock lock(mu_);
  if (job_.get() == from) items_.swap(items);
  return items;
}

std::shared_ptr<const std::vector<Item>> App::storedItems() {
  MutexLock lock(mu_);
  return items_;
}

ItemMap App::itemMap() {
  const std::shared_ptr<const std::vector<Item>> items = storedItems();
  ItemMap map;
  map.reserve(items->size());
  for (const Item& item : *items) map.insert_or_assign(item.Key, item);
  return map;
}

LentItems App::itemsFor(const std::vector<std::string>& keys) {
  LentItems lent{storedItems(), {}};
  std::unordered_map<std::string_view, const Item*> byKey;
  byKey.reserve(lent.items->size());
  for (const Item& item : *lent.items) byKey.insert_or_assign(item.Key, &item);
  lent.refs.reserve(keys.size());
  for (const std::string& key : keys) {
    if (auto it = byKey.find(key); it != byKey.end()) lent.refs.push_back(it->second);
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

bool App::idleLongerThan(Clock::Duration limit) {
  MutexLock lock(mu_);
  // The job's "running" without building its snapshot.
  return clock.now() - lastPing_ > limit && !(job_ && job_->running());
}

}  // namespace murmuro
