// The Documents folder on Windows: the shell's known folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8.h"
#include "desktop/desktop.h"

namespace murmuro {
namespace {

TEST(DocumentsFolder, IsTheShellsExistingFolder) {
  std::string folder = documentsFolder();
  ASSERT_NE(folder, ".");
  std::u16string wide = toUTF16(folder);
  std::filesystem::path path(std::wstring(wide.begin(), wide.end()));
  EXPECT_TRUE(path.is_absolute()) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(path)) << folder;
}

}  // namespace
}  // namespace murmuro
