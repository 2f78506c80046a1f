#include "fonts/font_table_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace murmuro {
namespace {

// A loader that counts its calls and gives `bytes` bytes of `fill`.
struct Loader {
  std::atomic<int> calls{0};
  FontTables operator()(char fill, std::size_t bytes) {
    ++calls;
    return {{"glyf", std::string(bytes, fill)}};
  }
};

TEST(FontTableCache, ReadsAFaceOnceUntilItsHeadChanges) {
  FontTableCache cache(1000);
  Loader load;
  const auto first = cache.tables("Sans\nregular", "head 1", [&] { return load('a', 10); });
  const auto again = cache.tables("Sans\nregular", "head 1", [&] { return load('b', 10); });
  EXPECT_EQ(load.calls, 1);
  EXPECT_EQ(again, first);
  // Another weight is another face.
  cache.tables("Sans\nbold", "head 1", [&] { return load('c', 10); });
  EXPECT_EQ(load.calls, 2);
  // The font file replaced: its new tables, and the old ones stay valid for
  // whoever holds them.
  const auto replaced = cache.tables("Sans\nregular", "head 2", [&] { return load('d', 10); });
  EXPECT_EQ(load.calls, 3);
  EXPECT_EQ(replaced->at("glyf"), std::string(10, 'd'));
  EXPECT_EQ(first->at("glyf"), std::string(10, 'a'));
  EXPECT_EQ(cache.tables("Sans\nregular", "head 2", [&] { return load('e', 10); }), replaced);
  EXPECT_EQ(load.calls, 3);
}

TEST(FontTableCache, DropsTheFaceUsedLongestAgoBeyondItsBound) {
  FontTableCache cache(25);
  Loader load;
  const auto a = cache.tables("a", "h", [&] { return load('a', 10); });
  cache.tables("b", "h", [&] { return load('b', 10); });
  cache.tables("a", "h", [&] { return load('a', 10); });  // a used after b
  cache.tables("c", "h", [&] { return load('c', 10); });  // b goes
  EXPECT_EQ(load.calls, 3);
  cache.tables("a", "h", [&] { return load('a', 10); });
  EXPECT_EQ(load.calls, 3);
  cache.tables("b", "h", [&] { return load('b', 10); });
  EXPECT_EQ(load.calls, 4);
  // A face larger than the bound is still kept while it is the last used.
  const auto big = cache.tables("big", "h", [&] { return load('x', 100); });
  EXPECT_EQ(cache.tables("big", "h", [&] { return load('y', 100); }), big);
  EXPECT_EQ(load.calls, 5);
  EXPECT_EQ(a->at("glyf"), std::string(10, 'a'));
}

// Documents on many threads ask for the same faces at once; every one gets
// the tables whole.
TEST(FontTableCache, SharedByManyThreads) {
  FontTableCache cache(64);
  Loader load;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string key(1, static_cast<char>('a' + (i + t) % 5));
        const auto tables = cache.tables(key, "h", [&] { return load(key[0], 20); });
        if (tables->at("glyf") != std::string(20, key[0])) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace murmuro
