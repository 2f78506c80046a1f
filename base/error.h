// Error values shared by every subsystem.
//
// An Error is either ok (no error) or a chain of one or more links, outermost
// first. The innermost link says what went wrong; outer links add context
// ("saving settings: permission denied"). Four kinds of link matter to
// callers:
//   - Friendly: a sentence written for the user, shown unchanged by
//     errMessage even when wrapped.
//   - Cancelled: the operation's context was cancelled (the user pressed
//     Stop, or a newer fetch replaced the job).
//   - Deadline: the operation's context ran out of time.
//   - DiskFull: a write found no room (the disk or the user's quota is full).
// Everything else is Other and reaches the user behind
// "Something went wrong: ".
//
// Errors are plain values: copy them freely; const methods are safe to call
// from several threads at once.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace murmuro {

class [[nodiscard]] Error {
 public:
  enum class Kind { kOther, kFriendly, kCancelled, kDeadline, kDiskFull, kNoPermission };

  // The ok value.
  Error() = default;

  static Error other(std::string text) { return Error(Kind::kOther, std::move(text)); }
  // A sentence for the user; `msg` is the whole error text.
  static Error friendly(std::string msg) { return Error(Kind::kFriendly, std::move(msg)); }
  static Error cancelled() { return Error(Kind::kCancelled, "context canceled"); }
  static Error deadline() { return Error(Kind::kDeadline, "context deadline exceeded"); }
  static Error diskFull(std::string text) { return Error(Kind::kDiskFull, std::move(text)); }
  // The system refused for lack of permission, or the file system is read-only.
  static Error noPermission(std::string text) {
    return Error(Kind::kNoPermission, std::move(text));
  }

  bool ok() const { return chain_.empty(); }
  explicit operator bool() const { return !ok(); }  // true when there is an error

  // A new error whose text is `context` + ": " + this error's text, keeping
  // the chain so that kinds can still be found. Wrapping ok gives ok.
  Error wrap(std::string context) const;

  // The whole chain's text, links joined by ": ". Empty for ok.
  std::string text() const;

  // True if any link of the chain is of `kind`.
  bool is(Kind kind) const;

  // The message of the outermost Friendly link, if there is one.
  std::optional<std::string> friendlyMessage() const;

 private:
  struct Link {
    Kind kind;
    std::string message;
  };
  Error(Kind kind, std::string message) : chain_{Link{kind, std::move(message)}} {}

  std::vector<Link> chain_;
};

// The text the user reads for an error: a Friendly message unchanged, "Stopped."
// for a cancelled operation, otherwise "Something went wrong: " and the text.
// A deadline is not a cancellation.
std::string errMessage(const Error& err);

// Result<T>: a T or an error, never both.
//   Result<int> r = parse(x);
//   if (!r.ok()) return r.error();
//   use(*r);
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error err) : v_(std::move(err)) {   // NOLINT: must not be ok
    assert(!std::get<Error>(v_).ok());
  }

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Error& error() const {
    static const Error kOk;
    return ok() ? kOk : std::get<Error>(v_);
  }
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace murmuro
