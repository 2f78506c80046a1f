// DemoSource: the built-in sample source that stands in for a service when
// sample data is switched on, so the whole flow can be tried without an
// account or a network.
//
// It makes the same items for the same range every time: up to twelve items
// from a fixed table of four records, spread over the days of the range in a
// pattern of its own per service, plus one daily summary when it stands in
// for Bee over more than one day. It never fails and never waits.
//
// Thread-safe: a DemoSource holds only its name, so its methods may run on
// any thread at once.
#pragma once

#include <string>

#include "sources/source.h"

namespace murmuro {

class DemoSource : public Source {
 public:
  // `name` is the service it stands in for ("Bee", "Fieldy", "Pocket" or any
  // other name the caller asked for); it becomes the items' Source.
  explicit DemoSource(std::string name) : name_(std::move(name)) {}

  // The sample items of the range in the order made, and never an error.
  // `ctx` is not looked at; `progress` is called once.
  FetchResult fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                    const Progress& progress) override;

  std::string name() const override { return name_; }

  // Always succeeds at once, even with an ended context.
  Result<std::string> test(const Context& ctx) override;

 private:
  const std::string name_;
};

}  // namespace murmuro
