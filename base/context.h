// Context: cancellation and deadline shared by a tree of operations.
//
// A Context is a cheap, copyable handle; copies share one state. A context
// ends once, either because cancel() was called (on it or on an ancestor) or
// because its deadline passed; after that err() says which, for good.
// Long operations take a Context and return its err() as soon as they notice
// it has ended: the fetch job hands one to every source, the Stop button
// cancels it.
//
// Thread-safe: every method may be called from any thread at any time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "base/error.h"

namespace murmuro {

class Context {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // A context that never ends unless cancelled.
  static Context background();

  // A child that ends when this context ends or when it is cancelled itself.
  Context withCancel() const;
  // A child that also ends, with the deadline error, at `deadline`.
  Context withDeadline(TimePoint deadline) const;
  Context withTimeout(Duration timeout) const;

  // Ends this context and its children with the cancellation error. Calling
  // it again, or after the deadline, changes nothing.
  void cancel() const;

  bool done() const;
  // Ok while the context runs; Error::cancelled() or Error::deadline() after.
  Error err() const;

  // Waits until `until` or until the context ends, whichever comes first.
  // Returns err() if the context ended first, ok otherwise. Rules that wait
  // a duration sleep on a Clock instead, so that tests can replace the time.
  Error waitUntil(TimePoint until) const;
  // Waits until the context ends.
  void wait() const;

  // Calls `fn` once when the context ends (at once, on this thread, if it has
  // already ended); otherwise on the thread that ends it. Keep `fn` short and
  // free of locks that the ending thread might hold. The returned
  // registration removes the callback when destroyed.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    ~Registration();

   private:
    friend class Context;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  [[nodiscard]] Registration onDone(std::function<void()> fn) const;

  struct State;  // shared between copies and the tree

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace murmuro
