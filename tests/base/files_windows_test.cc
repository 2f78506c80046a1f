/*
 * Checks how systemPath rewrites Windows paths: absolute drive and share paths gain a long-path
 * prefix, while prefixed, device and relative ones stay unchanged.
 */
#include <gtest/gtest.h>

#include "base/files.h"

namespace murmuro {
namespace {

TEST(SystemPath, AbsolutePathsTakeTheLongForm) {
  struct Case {
    const wchar_t* path;
    const wchar_t* system;
  };
  // Windows does not normalise paths behind that prefix, so slashes and dot parts are resolved
  // beforehand.
  for (const Case& c : {
           Case{L"C:\\Users\\ana\\Notes", L"\\\\?\\C:\\Users\\ana\\Notes"},
           Case{L"C:/Users/ana/./old/../Notes/", L"\\\\?\\C:\\Users\\ana\\Notes\\"},
           Case{L"\\\\server\\share\\Notes", L"\\\\?\\UNC\\server\\share\\Notes"},
           Case{L"\\\\?\\C:\\already\\long", L"\\\\?\\C:\\already\\long"},
           Case{L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
           Case{L"relative\\Notes", L"relative\\Notes"},
       }) {
    EXPECT_EQ(systemPath(c.path).native(), c.system) << std::filesystem::path(c.path).string();
  }
}

}  // namespace
}  // namespace murmuro
