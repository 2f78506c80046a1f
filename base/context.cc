#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace murmuro {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  Error err;  // ok while running
  std::map<int, std::function<void()>> callbacks;
  int nextId = 0;
  // The callback being run by end(), so that removing it can wait for it.
  int runningId = -1;
  std::thread::id runningThread;
  // The link to the parent, removed when this state goes away.
  Context::Registration parentLink;

  // Ends the context with `why`; returns false if it had already ended.
  bool end(const Error& why) {
    std::unique_lock<std::mutex> lock(mu);
    if (!err.ok()) return false;
    err = why;
    cv.notify_all();
    while (!callbacks.empty()) {
      auto node = callbacks.extract(callbacks.begin());
      runningId = node.key();
      runningThread = std::this_thread::get_id();
      lock.unlock();
      node.mapped()();
      lock.lock();
      runningId = -1;
      cv.notify_all();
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
    std::unique_lock<std::mutex> lock(state->mu);
    state->callbacks.erase(impl_->id);
    // A callback that is running right now on another thread may use what
    // its owner is about to destroy: wait for it to return.
    if (state->runningThread != std::this_thread::get_id()) {
      state->cv.wait(lock, [&] { return state->runningId != impl_->id; });
    }
  }
}

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::withCancel() const {
  auto child = std::make_shared<State>();
  std::weak_ptr<State> weakChild = child;
  std::weak_ptr<State> weakParent = state_;
  child->parentLink = onDone([weakChild, weakParent] {
    Error why = Error::Cancelled();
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
    std::unique_lock<std::mutex> lock(state->mu);
    if (!state->cv.wait_until(lock, deadline, [&] { return !state->err.ok(); })) {
      lock.unlock();
      state->end(Error::Deadline());
    }
  }).detach();
  return child;
}

Context Context::withTimeout(Duration timeout) const {
  return withDeadline(std::chrono::steady_clock::now() + timeout);
}

void Context::cancel() const { state_->end(Error::Cancelled()); }

bool Context::done() const { return !err().ok(); }

Error Context::err() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->err;
}

Error Context::waitUntil(TimePoint until) const {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait_until(lock, until, [&] { return !state_->err.ok(); });
  return state_->err;
}

void Context::wait() const {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->cv.wait(lock, [&] { return !state_->err.ok(); });
}

Context::Registration Context::onDone(std::function<void()> fn) const {
  Registration reg;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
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
