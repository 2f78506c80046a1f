#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace murmuro {
namespace {

TEST(SystemPath, PosixPathsAreTakenAsTheyAre) {
  for (const char* path : {"/home/ana/Notes", "/home/ana/./x/../Notes/", "relative/Notes"}) {
    EXPECT_EQ(systemPath(path).native(), path);
  }
}

// A link is seen as itself by fileStatus and followed by the rest; a FIFO
// never holds a read.
TEST(FileStatus, LinksAndFifos) {
  test::TempDir tmp;
  const std::filesystem::path file = tmp.path() / "file", link = tmp.path() / "link",
                              dangling = tmp.path() / "dangling", fifo = tmp.path() / "fifo";
  ASSERT_TRUE(writeNewFile(file, "text").ok());
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_EQ(::symlink((tmp.path() / "none").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(fileStatus(link)->type, FileType::kLink);
  EXPECT_EQ(fileStatus(dangling)->type, FileType::kLink) << "a dangling link is still there";
  EXPECT_EQ(fileStatus(fifo)->type, FileType::kOther);
  EXPECT_TRUE(isFile(link));
  EXPECT_FALSE(isFile(dangling));
  EXPECT_FALSE(isFile(fifo));
  EXPECT_EQ(readFile(link).value(), "text");
  EXPECT_FALSE(readFile(fifo).ok()) << "refused, not waited on";
}

// A file in pieces that cannot be written whole is removed, not left cut
// short.
TEST(Files, PiecesThatDoNotFitLeaveNoFile) {
  test::TempDir tmp;
  const std::filesystem::path file = tmp.path() / "big";
  const FilePieces pieces = {std::string(40 * 1024, 'a'), std::string(40 * 1024, 'b')};
  const Error err =
      test::withFileSizeLimit(64 * 1024, [&] { return writePiecesToNewFile(file, pieces); });
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(fileStatus(file)->type, FileType::kMissing);
}

}  // namespace
}  // namespace murmuro
