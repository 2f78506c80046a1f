// Schedules on Windows with the system's schtasks.exe (under Wine, Wine's):
// the task definition is registered in the Murmuro folder of the task
// library, and removing it removes that task and no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "desktop/schedule.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

fs::path taskFile(const std::string& name) {
  return fs::path(test::getEnv("SystemRoot").value_or("C:\\windows")) / "system32" / "Tasks" /
         "Murmuro" / scheduleId(name);
}

TEST(ScheduleWindows, RegistersTheTaskAndRemovesExactlyIt) {
  const std::string name = "Notes \"weekly\" & <more>";
  const ScheduledExport run{name, thisProgramPath(), {"export", "-saved", name}, {0, 0, 6}};
  ASSERT_FALSE(run.program.empty());
  const ScheduledExport other{"other", run.program, {"export", "-saved", "other"}, {7, 5, 0}};
  ASSERT_TRUE(addSchedule(other).ok());

  Result<ScheduleAdded> added = addSchedule(run);
  ASSERT_TRUE(added.ok()) << added.error().text();
  EXPECT_TRUE(added->made);
  const std::optional<std::string> stored = test::readFile(taskFile(name));
  ASSERT_TRUE(stored.has_value()) << taskFile(name).string();
  EXPECT_NE(stored->find("<StartWhenAvailable>true</StartWhenAvailable>"), std::string::npos)
      << *stored;
  ASSERT_TRUE(addSchedule(run).ok());  // made again, it replaces its own task

  EXPECT_TRUE(removeSchedule(name).ok());
  EXPECT_FALSE(fs::exists(taskFile(name)));
  EXPECT_TRUE(fs::exists(taskFile("other")));
  EXPECT_TRUE(removeSchedule("other").ok());
  EXPECT_FALSE(fs::exists(taskFile("other")));
}

}  // namespace
}  // namespace murmuro
