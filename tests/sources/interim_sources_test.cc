// The stand-ins used until the service adapters are part of the build: they
// must fail plainly, never pretend to have connected.
#include <gtest/gtest.h>

#include "sources/bee.h"
#include "sources/fieldy.h"
#include "sources/pocket.h"

namespace murmuro {
namespace {

TEST(InterimSources, FailWithASentenceForTheUser) {
  std::unique_ptr<Source> sources[] = {newFieldy("key"), newPocket("key"),
                                       newBee("token", "http://127.0.0.1:8787", "t", true, true)};
  const char* names[] = {"Fieldy", "Pocket", "Bee"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string sentence =
        std::string(names[i]) + " can't be reached from this build of Murmuro yet.";
    EXPECT_EQ(sources[i]->Name(), names[i]);
    Result<std::string> tested = sources[i]->Test(Context::background());
    ASSERT_FALSE(tested.ok());
    EXPECT_EQ(errMessage(tested.error()), sentence);
    Timestamp from = localMidnight(2025, 3, 4);
    FetchResult fetched =
        sources[i]->Fetch(Context::background(), from, addLocalDays(from, 1), [](const std::string&) {});
    EXPECT_TRUE(fetched.items.empty());
    EXPECT_EQ(errMessage(fetched.err), sentence);
  }
}

}  // namespace
}  // namespace murmuro
