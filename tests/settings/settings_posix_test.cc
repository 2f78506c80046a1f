// What only Linux can show: the configuration folder from the environment,
// permission bits, a file that cannot be read, and a protection failure.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Checks how the settings code meets the system: where configDir looks, which modes a save gives,
// how loading treats a FIFO, and what a failed save leaves. The first test changes only
// environment variables, with later ScopedEnv objects overriding earlier ones. The others save
// under a temporary folder, with the data folder moved there too.
TEST(ConfigDir, FollowsTheBaseDirectoryConvention) {
  ScopedEnv home("HOME", "/home/zoë");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(configDir(), std::filesystem::path("/srv/conf/Murmuro"));
  }
  // Unset, empty and relative values all fall back to .config under HOME.
  for (std::optional<std::string> ignored :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("relative/conf")}) {
    SCOPED_TRACE(ignored.value_or("<unset>"));
    ScopedEnv config("XDG_CONFIG_HOME", ignored);
    EXPECT_EQ(configDir(), std::filesystem::path("/home/zoë/.config/Murmuro"));
  }
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  // Without HOME (cron, service managers), the user database's home.
  ScopedEnv noHome("HOME", std::nullopt);
  // The record belongs to the C library and is not to be freed; another lookup may overwrite it.
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(configDir(), std::filesystem::path(user->pw_dir) / ".config" / "Murmuro");
}

class SettingsPosixTest : public ::testing::Test {
 protected:
  // The "conf" folder doesn't exist yet, so the first save has to create it and its mode can be
  // checked as well.
  std::filesystem::path file() const { return temp_.path() / "conf" / "settings.json"; }

  TempDir temp_;
  ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
};

mode_t permissions(const std::filesystem::path& p) {
  struct stat st;
  // A failed stat gives 0, which matches none of the modes expected below, so a missing file fails
  // the test.
  if (::stat(p.c_str(), &st) != 0) return 0;
  // The mask keeps the set-user-ID, set-group-ID and sticky bits too, so a stray one would break
  // the comparison.
  return st.st_mode & 07777;
}

TEST_F(SettingsPosixTest, FileIsOwnerOnlyInAnOwnerOnlyFolder) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store->update([](Settings& s) { s.pocketKey = "pk"; }).ok());
  EXPECT_EQ(permissions(file()), 0600);
  EXPECT_EQ(permissions(file().parent_path()), 0700);
}

// A FIFO cannot be read as a file, by root neither (whom no permission
// bits stop), and must not hold the load.
TEST_F(SettingsPosixTest, UnreadableFileGivesDefaults) {
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_FALSE(loadSettings(file())->get().sampleData);
}

TEST_F(SettingsPosixTest, ProtectionFailureLeavesTheFileUntouched) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store->update([](Settings& s) { s.rangeDays = 30; }).ok());
  std::string before = *test::readFile(file());
  // Damages the file that protection relies on. The first save stored no key, and this one has to
  // protect "fy_new".
  test::writeFile(temp_.path() / "data" / "Murmuro" / "secret-key", "damaged");
  Error err = store->update([](Settings& s) { s.fieldyKey = "fy_new"; });
  EXPECT_FALSE(err.ok());
  EXPECT_NE(err.text().find("secret-key"), std::string::npos) << err.text();
  EXPECT_EQ(*test::readFile(file()), before);
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
  // Memory keeps the new key even though nothing was written.
  EXPECT_EQ(store->get().fieldyKey, "fy_new");
}

TEST_F(SettingsPosixTest, WriteThatFailsKeepsTheOldFileAndNoTemporaryFile) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store->update([](Settings& s) { s.rangeDays = 30; }).ok());
  const std::string before = *test::readFile(file());
  // A whole record is far longer than 64 bytes, so the write fails part way.
  Error err = test::withFileSizeLimit(
      64, [&] { return store->update([](Settings& s) { s.sampleData = true; }); });
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(*test::readFile(file()), before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(file().parent_path())) {
    names.push_back(e.path().filename().string());
  }
  // Lists the whole folder, so a leftover under any name would show.
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace murmuro
