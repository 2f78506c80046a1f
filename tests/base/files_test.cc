#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// A file in pieces holds them one after another: empty pieces, more
// pieces than one gathered write takes, and large ones among small.
TEST(Files, PiecesWrittenOneAfterAnother) {
  FilePieces many;
  for (int k = 0; k < 3000; ++k)
    many.push_back(std::string(static_cast<std::size_t>(k % 7), 'a' + k % 26));
  const FilePieces cases[] = {
      {},
      {"", "one", "", "", "two"},
      many,
      {"head", std::string(3 << 20, 'x'), "", "tail"},
  };
  test::TempDir tmp;
  int n = 0;
  for (const FilePieces& pieces : cases) {
    const std::filesystem::path file = tmp.path() / ("file" + std::to_string(n++));
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    ASSERT_EQ(piecesSize(pieces), joined.size());
    ASSERT_EQ(joinPieces(pieces), joined);
    ASSERT_TRUE(writePiecesToNewFile(file, pieces).ok()) << file;
    EXPECT_EQ(contents(file), joined) << file;
    EXPECT_FALSE(writePiecesToNewFile(file, {"again"}).ok()) << "never overwrites";
    EXPECT_EQ(contents(file), joined) << file;
  }
}

// Windows refuses plain paths of 260 characters and more unless the program
// asks for long paths; every file operation here must work past that.
// A move that would replace something leaves both files as they were.
TEST(Files, RenameIfFreeNeverReplaces) {
  test::TempDir dir;
  const auto from = dir.path() / "from", to = dir.path() / "to";
  ASSERT_TRUE(writeNewFile(from, "new").ok());
  ASSERT_TRUE(writeNewFile(to, "old").ok());
  Result<bool> moved = renameIfFree(from, to);
  ASSERT_TRUE(moved.ok()) << moved.error().text();
  EXPECT_FALSE(*moved);
  EXPECT_EQ(*readFile(to), "old");
  EXPECT_EQ(*readFile(from), "new");
  ASSERT_TRUE(removeFile(to));
  moved = renameIfFree(from, to);
  ASSERT_TRUE(moved.ok() && *moved);
  EXPECT_EQ(*readFile(to), "new");
  EXPECT_EQ(fileStatus(from)->type, FileType::kMissing);
  EXPECT_FALSE(renameIfFree(from, dir.path() / "again").ok());
}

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

  // The status calls and reads take such paths too.
  Result<FileStatus> status = fileStatus(file);
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_EQ(status->type, FileType::kFile);
  EXPECT_EQ(status->size, 6u);
  const auto age = std::chrono::system_clock::now() - status->modified;
  EXPECT_LT(age > age.zero() ? age : -age, std::chrono::hours(1)) << "the time it was written";
  EXPECT_EQ(fileStatus(folder)->type, FileType::kFolder);
  EXPECT_EQ(fileStatus(folder / "none")->type, FileType::kMissing);
  EXPECT_EQ(fileStatus(file / "below")->type, FileType::kMissing) << "a file on the way";
  EXPECT_TRUE(isFolder(folder));
  EXPECT_FALSE(isFolder(file));
  EXPECT_TRUE(isFile(file));
  EXPECT_FALSE(isFile(folder));
  EXPECT_FALSE(isFile(folder / "none"));
  EXPECT_EQ(readFile(file).value(), "second");
  EXPECT_EQ(readFile(file, 6).value(), "second");
  EXPECT_FALSE(readFile(file, 5).ok()) << "larger than allowed";
  EXPECT_FALSE(readFile(folder).ok());
  EXPECT_FALSE(readFile(folder / "none").ok());

  // What an interrupted save leaves is found and removed there too.
  const std::filesystem::path leftover = folder / "notes.md.0123456789ab.tmp";
  ASSERT_TRUE(writeNewFile(leftover, "partial").ok());
  removeLeftoverTemporaries(file);
  EXPECT_TRUE(writeNewFile(leftover, "free again").ok()) << "the leftover was removed";
  EXPECT_TRUE(removeFile(leftover));
  EXPECT_FALSE(removeFile(leftover));

  // A rename replaces what is at the new name.
  ASSERT_TRUE(renameFile(folder / "log.txt", file).ok());
  EXPECT_EQ(contents(file), "line\n");
  EXPECT_EQ(namesInFolder(folder), std::vector<std::string>{"notes.md"});
  EXPECT_FALSE(renameFile(folder / "log.txt", file).ok()) << "nothing left to rename";
}

}  // namespace
}  // namespace murmuro
