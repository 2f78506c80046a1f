// The configuration folder on Windows, from APPDATA read as UTF-16.
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;

TEST(ConfigDir, IsMurmuroInTheRoamingFolder) {
  {
    ScopedEnv appData("APPDATA", "C:\\Users\\Zoë Ægir\\AppData\\Roaming");
    EXPECT_EQ(configDir().wstring(), L"C:\\Users\\Zo\u00eb \u00c6gir\\AppData\\Roaming\\Murmuro");
  }
  ScopedEnv noAppData("APPDATA", std::nullopt);
  EXPECT_EQ(configDir().wstring(), L"Murmuro");
}

}  // namespace
}  // namespace murmuro
