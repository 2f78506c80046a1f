// The Bee stand-in, used until the Bee adapter is part of the build: it must
// fail plainly, never pretend to have connected.
#include <gtest/gtest.h>

#include "sources/bee.h"

namespace murmuro {
namespace {

TEST(InterimSources, BeeFailsWithASentenceForTheUser) {
  std::unique_ptr<Source> bee = newBee("token", "http://127.0.0.1:8787", "t", true, true);
  const std::string sentence = "Bee can't be reached from this build of Murmuro yet.";
  EXPECT_EQ(bee->Name(), "Bee");
  Result<std::string> tested = bee->Test(Context::background());
  ASSERT_FALSE(tested.ok());
  EXPECT_EQ(errMessage(tested.error()), sentence);
  Timestamp from = localMidnight(2025, 3, 4);
  FetchResult fetched =
      bee->Fetch(Context::background(), from, addLocalDays(from, 1), [](const std::string&) {});
  EXPECT_TRUE(fetched.items.empty());
  EXPECT_EQ(errMessage(fetched.err), sentence);
}

}  // namespace
}  // namespace murmuro
