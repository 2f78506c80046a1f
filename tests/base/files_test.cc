#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace murmuro {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(systemPath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Windows refuses plain paths of 260 characters and more unless the program
// asks for long paths; every file operation here must work past that.
TEST(Files, PathsLongerThan260Characters) {
  test::TempDir tmp;
  std::filesystem::path folder = tmp.path();
  for (char c : std::string("abcdef")) folder /= std::string(50, c);
  ASSERT_GT(folder.native().size(), 300u);

  ASSERT_TRUE(makeFolders(folder).ok());
  ASSERT_TRUE(makeFolders(folder).ok()) << "an existing folder is fine";

  const std::filesystem::path file = folder / "notes.md";
  ASSERT_TRUE(writeNewFile(file, "first").ok());
  EXPECT_FALSE(writeNewFile(file, "again").ok()) << "never overwrites";
  EXPECT_EQ(contents(file), "first");
  ASSERT_TRUE(replaceFile(file, "second").ok());
  EXPECT_EQ(contents(file), "second");

  std::FILE* log = openForWriting(folder / "log.txt");
  ASSERT_NE(log, nullptr);
  std::fputs("line\n", log);
  ASSERT_EQ(std::fclose(log), 0);
  EXPECT_EQ(contents(folder / "log.txt"), "line\n");

  std::vector<std::string> names = namesInFolder(folder);  // no temporary file is left behind
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"log.txt", "notes.md"}));

  // What an interrupted save leaves is found and removed there too.
  const std::filesystem::path leftover = folder / "notes.md.0123456789ab.tmp";
  ASSERT_TRUE(writeNewFile(leftover, "partial").ok());
  removeLeftoverTemporaries(file);
  EXPECT_TRUE(writeNewFile(leftover, "free again").ok()) << "the leftover was removed";
  EXPECT_TRUE(removeFile(leftover));
  EXPECT_FALSE(removeFile(leftover));
}

}  // namespace
}  // namespace murmuro
