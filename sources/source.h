// Source: the contract of a conversation source (a service adapter, or the
// sample source that stands in for one).
//
// A source is made for one fetch or one test and dropped afterwards. Fetch
// and Test run on the caller's task; a source shares no mutable state with
// other sources.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/timestamp.h"
#include "sources/item.h"

namespace murmuro {

// Replaces the job's progress line; texts begin with the service name and a
// colon and end with "…".
using Progress = std::function<void(const std::string&)>;

struct FetchResult {
  std::vector<Item> items;  // kept and shown even when err is set
  Error err;                // is, or wraps, ctx's cancellation error after Stop
};

class Source {
 public:
  virtual ~Source() = default;

  // Items from `from` (inclusive, local midnight of the first day) to `to`
  // (exclusive, local midnight after the last day). Returns as soon as it can
  // once `ctx` ends, with what it has and ctx's error.
  virtual FetchResult fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                            const Progress& progress) = 0;

  // "Fieldy", "Pocket", "Bee", or a sample source's name.
  virtual std::string name() const = 0;

  // A short sentence for the user when the service answers, else an error.
  virtual Result<std::string> test(const Context& ctx) = 0;
};

}  // namespace murmuro
