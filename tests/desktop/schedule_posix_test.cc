// Schedules on Linux against a fake systemctl on a PATH of its own, which
// records each call and answers as the test tells it to; the unit files it
// leaves are checked by the real systemd-analyze.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/process.h"
#include "desktop/schedule.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

class SchedulePosix : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "bin");
    fs::create_directories(dir_.path() / "run");
    fs::permissions(dir_.path() / "run", fs::perms::owner_all);
    fakeSystemctl();
  }

  // systemctl: each call's arguments on a line of `calls`; a call whose
  // verb names a file in `fail/` prints that file and exits 1.
  void fakeSystemctl() {
    const fs::path p = dir_.path() / "bin" / "systemctl";
    fs::create_directories(dir_.path() / "fail");
    std::ofstream(p)
        << "#!/bin/sh\n"
        << "echo \"$*\" >> '" << calls().string() << "'\n"
        << "f='" << (dir_.path() / "fail").string() << "'/\"$2\"\n"
        << "if [ -f \"$f\" ]; then read -r said < \"$f\"; printf '%s' \"$said\"; exit 1; fi\n";
    fs::permissions(p, fs::perms::owner_all);
  }
  void failing(const std::string& verb, const std::string& said) {
    std::ofstream(dir_.path() / "fail" / verb) << said;
  }
  fs::path calls() const { return dir_.path() / "calls"; }
  std::string callsMade() const { return test::readFile(calls()).value_or(""); }
  fs::path units() const { return dir_.path() / "config" / "systemd" / "user"; }

  ScheduledExport run(const std::string& name) const {
    return {name, "/bin/sh", {"export", "-saved", name}, {23, 30, 0}};
  }

  // systemd-analyze verify of the unit files: its output, empty when it
  // found nothing to say.
  std::string verify(const std::string& id) {
    Command cmd("/usr/bin/systemd-analyze",
                {"verify", "--user", (units() / (id + ".timer")).string(),
                 (units() / (id + ".service")).string()});
    cmd.extraEnv = {"XDG_RUNTIME_DIR=" + (dir_.path() / "run").string()};
    Result<Captured> got =
        runCapture(Context::background(), cmd, CaptureOptions{.mergeStderr = true});
    if (!got.ok()) return got.error().text();
    return got->exitCode == 0 ? got->output
                              : "exit " + std::to_string(got->exitCode) + ": " + got->output;
  }

  test::TempDir dir_;
  test::ScopedEnv path_{"PATH", (dir_.path() / "bin").string()};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
};

TEST_F(SchedulePosix, AddsVerifiedUnitsAndRemovesExactlyThem) {
  const std::string name = "Notes \"weekly\" 100% $HOME \\ end";
  const std::string id = scheduleId(name);
  fs::create_directories(units());
  std::ofstream(units() / "other.timer") << "[Timer]\nOnCalendar=daily\n";

  Result<ScheduleAdded> added = addSchedule(run(name));
  ASSERT_TRUE(added.ok()) << added.error().text();
  EXPECT_TRUE(added->made);
  EXPECT_EQ(verify(id), "");
  EXPECT_EQ(callsMade(),
            "--user show --property=Version\n--user daemon-reload\n--user enable "
            "--now " +
                id + ".timer\n");

  // Made again, it replaces its own files.
  ScheduledExport every = run(name);
  every.times = {0, 0, 6};
  ASSERT_TRUE(addSchedule(every).ok());
  EXPECT_NE(test::readFile(units() / (id + ".timer"))->find("OnCalendar=*-*-* 00/6:00:00"),
            std::string::npos);

  fs::remove(calls());
  EXPECT_TRUE(removeSchedule(name).ok());
  EXPECT_EQ(callsMade(), "--user disable --now " + id + ".timer\n--user daemon-reload\n");
  EXPECT_FALSE(fs::exists(units() / (id + ".timer")));
  EXPECT_FALSE(fs::exists(units() / (id + ".service")));
  EXPECT_TRUE(fs::exists(units() / "other.timer"));
  fs::remove(calls());
  EXPECT_TRUE(removeSchedule(name).ok());  // none left: nothing to do
  EXPECT_EQ(callsMade(), "");
}

TEST_F(SchedulePosix, WithoutUserSystemdOffersACrontabLine) {
  failing("show", "Failed to connect to bus: No medium found");
  Result<ScheduleAdded> added = addSchedule(run("Nightly"));
  ASSERT_TRUE(added.ok());
  EXPECT_FALSE(added->made);
  EXPECT_EQ(added->manualLine, "30 23 * * * '/bin/sh' 'export' '-saved' 'Nightly'");
  EXPECT_NE(added->why.find("No user systemd is running"), std::string::npos);
  EXPECT_FALSE(fs::exists(units()));
}

TEST_F(SchedulePosix, ARefusedTimerLeavesNothingBehind) {
  failing("enable", "Failed to enable unit: Access denied");
  Result<ScheduleAdded> added = addSchedule(run("Nightly"));
  ASSERT_FALSE(added.ok());
  EXPECT_TRUE(added.error().is(Error::Kind::kFriendly));
  EXPECT_EQ(added.error().text(),
            "systemd didn't take the schedule: Failed to enable unit: Access denied");
  EXPECT_TRUE(fs::is_empty(units()));
}

// A unit the user made under the same name is neither replaced nor removed.
TEST_F(SchedulePosix, LeavesTheUsersOwnUnitAlone) {
  fs::create_directories(units());
  const fs::path theirs = units() / "murmuro-nightly.timer";
  std::ofstream(theirs) << "[Timer]\nOnCalendar=hourly\n";
  Result<ScheduleAdded> added = addSchedule(run("nightly"));
  ASSERT_FALSE(added.ok());
  EXPECT_NE(added.error().text().find("didn't make has the same name"), std::string::npos);
  EXPECT_TRUE(removeSchedule("nightly").ok());
  EXPECT_EQ(test::readFile(theirs), "[Timer]\nOnCalendar=hourly\n");
  EXPECT_FALSE(fs::exists(units() / "murmuro-nightly.service"));
}

}  // namespace
}  // namespace murmuro
