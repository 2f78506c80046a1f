/*
 * Works on the chain of links in an Error, held outermost first, so each search meets the added
 * context before the root cause.
 */
#include "base/error.h"

namespace murmuro {

Error Error::wrap(std::string context) const {
  if (ok()) return *this;
  Error wrapped = *this;
  // The new link goes in front as kOther: "disk full" wrapped in "saving" reads "saving: disk
  // full", and is(kDiskFull) still finds the inner link.
  wrapped.chain_.insert(wrapped.chain_.begin(), Link{Kind::kOther, std::move(context)});
  return wrapped;
}

std::string Error::text() const {
  std::string out;
  for (const Link& link : chain_) {
    if (!out.empty()) out += ": ";
    out += link.message;
  }
  return out;
}

bool Error::is(Kind kind) const {
  for (const Link& link : chain_) {
    if (link.kind == kind) return true;
  }
  return false;
}

std::optional<std::string> Error::friendlyMessage() const {
  for (const Link& link : chain_) {
    if (link.kind == Kind::kFriendly) return link.message;
  }
  return std::nullopt;
}

std::string errMessage(const Error& err) {
  if (auto friendly = err.friendlyMessage()) return *friendly;
  if (err.is(Error::Kind::kCancelled)) return "Stopped.";
  return "Something went wrong: " + err.text();
}

}  // namespace murmuro
