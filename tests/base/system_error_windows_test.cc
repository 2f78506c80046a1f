#include <windows.h>

#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>

#include "base/files.h"

namespace murmuro {
namespace {

// Boost's texts of system error codes (what Asio and Beast report) reach the
// page like every other text, so Boost must convert them to UTF-8, not to
// the ANSI code page that would garble a localised text. Wine's texts are
// English only, so the code page is checked as well as the texts.
TEST(SystemErrorText, BoostGivesTheSystemsTextInUTF8) {
  EXPECT_EQ(boost::system::detail::message_cp_win32(), UINT(CP_UTF8));
  for (DWORD code :
       {DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_DISK_FULL)}) {
    SetLastError(code);
    const std::string system = lastSystemError("x").text().substr(3);  // from FormatMessageW
    const std::string boost =
        boost::system::error_code(int(code), boost::system::system_category()).message();
    EXPECT_EQ(boost.rfind(system, 0), 0u) << code << ": " << boost << " | " << system;
  }
}

}  // namespace
}  // namespace murmuro
