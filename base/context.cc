#include "base/context.h"

#include <map>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace murmuro {

struct Context::State {
  Mutex mu;
  CondVar cv;
  Error err GUARDED_BY(mu);  // ok while running
  std::map<int, std::function<void()>> callbacks GUARDED_BY(mu);
  int nextId GUARDED_BY(mu) = 0;
  // The callback being run by end(), so that removing it can wait for it.
  int runningId GUARDED_BY(mu) = -1;
  std::thread::id runningThread GUARDED_BY(mu);
  // The link to the parent, removed when this state goes away.
  Context::Registration parentLink;

  // Ends the context with `why`; returns false if it had already ended.
  bool end(const Error& why) EXCLUDES(mu) {
    MutexLock lock(mu);
    if (!err.ok()) return false;
    err = why;
    cv.notifyAll();
    while (!callbacks.empty()) {
      auto node = callbacks.extract(callbacks.begin());
      runningId = node.key();
      runningThread = std::this_thread::get_id();
      lock.unlock();
      node.mapped()();
      lock.lock();
      runningId = -1;
      cv.notifyAll();
    }
    return true;
  }
};

struct Context::Registration::Impl {
  std::weak_ptr<Context::State> state;
  int id = 0;
};

Context::Registration::~Registration() {
  if (!impl_) return;
  if (auto state = impl_->state.lock()) {
    MutexLock lock(state->mu);
    state->callbacks.erase(impl_->id);
    // A callback that is running right now on another thread may use what
    // its owner is about to destroy: wait for it to return.
    if (state->runningThread != std::this_thread::get_id()) {
      while (state->runningId == impl_->id) state->cv.wait(state->mu);
    }
  }
}

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  std::weak_ptr<State> weakChild = child;
  std::weak_ptr<State> weakParent = state_;
  child->parentLink = onDone([weakChild, weakParent] {
    Error why = Error::cancelled();
    if (auto parent = weakParent.lock()) why = Context(parent).err();
    if (auto c = weakChild.lock()) c->end(why);
  });
  return Context(child);
}

Context Context::withDeadline(TimePoint deadline) const {
  Context child = withCancel();
  // One short-lived watcher per deadline context: it ends the context when
  // the deadline passes, or quits as soon as the context ends otherwise.
  std::thread([state = child.state_, deadline] {
    MutexLock lock(state->mu);
    while (state->err.ok() && state->cv.waitUntil(state->mu, deadline)) continue;
    if (state->err.ok()) {
      lock.unlock();
      state->end(Error::deadline());
    }
  }).detach();
  return child;
}

Context Context::withTimeout(Duration timeout) const {
  return withDeadline(std::chrono::steady_clock::now() + timeout);
}

void Context::cancel() const { state_->end(Error::cancelled()); }

bool Context::done() const { return !err().ok(); }

Error Context::err() const {
  MutexLock lock(state_->mu);
  return state_->err;
}

Error Context::waitUntil(TimePoint until) const {
  MutexLock lock(state_->mu);
  while (state_->err.ok() && state_->cv.waitUntil(state_->mu, until)) continue;
  return state_->err;
}

void Context::wait() const {
  MutexLock lock(state_->mu);
  while (state_->err.ok()) state_->cv.wait(state_->mu);
}

Context::Registration Context::onDone(std::function<void()> fn) const {
  Registration reg;
  {
    MutexLock lock(state_->mu);
    if (state_->err.ok()) {
      reg.impl_ = std::make_unique<Registration::Impl>();
      reg.impl_->state = state_;
      reg.impl_->id = state_->nextId++;
      state_->callbacks.emplace(reg.impl_->id, std::move(fn));
      return reg;
    }
  }
  fn();
  return reg;
}

}  // namespace murmuro
