#include "base/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_directory(systemPath(folder), ec));

  const std::filesystem::path file = folder / "notes.md";
  ASSERT_TRUE(writeNewFile(file, "first").ok());
  EXPECT_FALSE(writeNewFile(file, "again").ok()) << "never overwrites";
  EXPECT_EQ(contents(file), "first");
  ASSERT_TRUE(replaceFile(file, "second").ok());
  EXPECT_EQ(contents(file), "second");
  EXPECT_FALSE(std::filesystem::exists(systemPath(file.string() + ".tmp"), ec));

  std::FILE* log = openForWriting(folder / "log.txt");
  ASSERT_NE(log, nullptr);
  std::fputs("line\n", log);
  ASSERT_EQ(std::fclose(log), 0);
  EXPECT_EQ(contents(folder / "log.txt"), "line\n");
}

}  // namespace
}  // namespace murmuro
