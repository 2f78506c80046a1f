// A stand-in for the Bee adapter in builds that do not have it yet.
// They never pretend to connect: every Fetch and Test fails with a sentence
// that tells the user why.
#include <memory>
#include <string>

#include "sources/bee.h"

namespace murmuro {
namespace {

class unreachableSource : public Source {
 public:
  explicit unreachableSource(std::string name) : name_(std::move(name)) {}

  FetchResult Fetch(const Context&, const Timestamp&, const Timestamp&, const Progress&) override {
    return {{}, unreachable()};
  }
  std::string Name() const override { return name_; }
  Result<std::string> Test(const Context&) override { return unreachable(); }

 private:
  Error unreachable() const {
    return Error::Friendly(name_ + " can't be reached from this build of Murmuro yet.");
  }

  const std::string name_;
};

}  // namespace

std::unique_ptr<Source> newBee(const std::string&, const std::string&, const std::string&, bool,
                               bool) {
  return std::make_unique<unreachableSource>("Bee");
}

}  // namespace murmuro
