#include <gtest/gtest.h>

#include "base/files.h"

namespace murmuro {
namespace {

TEST(SystemPath, PosixPathsAreTakenAsTheyAre) {
  for (const char* path : {"/home/ana/Notes", "/home/ana/./x/../Notes/", "relative/Notes"}) {
    EXPECT_EQ(systemPath(path).native(), path);
  }
}

}  // namespace
}  // namespace murmuro
