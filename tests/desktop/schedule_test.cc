// The texts of a schedule, on both builds: the ids its units and task are
// named by, and the command lines that cron and Task Scheduler split.
#include "desktop/schedule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace murmuro {
namespace {

// The third time value is the number of hours between runs, with 0 for one run a day at the given
// hour and minute. The name is also the last argument, so an awkward name goes through each
// format's quoting.
ScheduledExport sample(std::string name, ScheduleTimes times = {23, 30, 0}) {
  return {name, "/opt/murmuro/bin/murmuro", {"export", "-saved", name}, times};
}

TEST(Schedule, IdsAreUnitNamesAndNeverShared) {
  EXPECT_EQ(scheduleId("daily-notes"), "murmuro-daily-notes");
  EXPECT_EQ(scheduleId("notes2"), "murmuro-notes2");
  // Several names differ only in what an id can't hold: capitals, spaces, path characters, letters
  // beyond ASCII. Merely dropping those would give "../x" and "x" one id, and two schedules would
  // claim the same unit or task.
  const std::vector<std::string> names = {
      "daily-notes",
      "Daily notes",
      "daily notes",
      "Daily-Notes",
      "\u65e5\u8a18",
      "\u65e5\u672c",
      "",
      "../x",
      "x",
      "a%b$c\\d\"e",
      std::string(100, 'n'),
  };
  std::set<std::string> ids;
  for (const std::string& name : names) {
    const std::string id = scheduleId(name);
    EXPECT_TRUE(ids.insert(id).second) << name << " shares " << id;
    // The 8 is the length of "murmuro-". Kept whole, the name of 100 letters would make 108
    // characters, so it has to be shortened to fit within 57.
    EXPECT_LE(id.size(), 8u + 40 + 9) << name;
    for (char c : id) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
          << name << ": " << id;
    }
  }
  EXPECT_EQ(scheduleId("Daily notes"), scheduleId("Daily notes"));  // stable
}

TEST(Schedule, TimesThatCanBeScheduled) {
  EXPECT_TRUE(isValidScheduleTimes({0, 0, 0}));
  EXPECT_TRUE(isValidScheduleTimes({23, 59, 0}));
  EXPECT_TRUE(isValidScheduleTimes({0, 0, 6}));
  EXPECT_FALSE(isValidScheduleTimes({24, 0, 0}));
  EXPECT_FALSE(isValidScheduleTimes({12, 60, 0}));
  EXPECT_FALSE(isValidScheduleTimes({-1, 0, 0}));
  // From midnight the runs would fall at 0, 5, 10, 15 and 20, then at 0 again after only four
  // hours; 6 passes because it divides 24.
  EXPECT_FALSE(isValidScheduleTimes({0, 0, 5}));  // uneven runs across midnight
  EXPECT_FALSE(isValidScheduleTimes({0, 0, 24}));
}

// What cron hands /bin/sh: single quotes that no name can end, and "%",
// which cron would turn into a line break, escaped.
TEST(Schedule, CrontabLines) {
  EXPECT_EQ(crontabLine(sample("Daily notes")),
            "30 23 * * * '/opt/murmuro/bin/murmuro' 'export' '-saved' 'Daily notes'");
  EXPECT_EQ(crontabLine(sample("it's 100%", {0, 0, 6})),
            "0 */6 * * * '/opt/murmuro/bin/murmuro' 'export' '-saved' 'it'\\''s 100\\%'");
  // A crontab entry is a single line, so the line break in the name becomes a space. The shell
  // expands nothing inside single quotes, so $(rm) and the backquotes can stay.
  EXPECT_EQ(crontabLine(sample("a\nb $(rm) `x`", {7, 5, 0})),
            "5 7 * * * '/opt/murmuro/bin/murmuro' 'export' '-saved' 'a b $(rm) `x`'");
}

TEST(Schedule, UnitsAndTaskRunTheSavedExport) {
  ScheduledExport run = sample("Notes \"weekly\" 100% $HOME", {0, 0, 4});
  const std::string timer = systemdTimerUnit(run);
  EXPECT_TRUE(timer.starts_with(kUnitMark));
  EXPECT_NE(timer.find("\nOnCalendar=*-*-* 00/4:00:00\nPersistent=true\n"), std::string::npos);
  EXPECT_NE(timer.find("\nWantedBy=timers.target\n"), std::string::npos);
  // systemd expands % and $ in ExecStart even inside double quotes, so each is doubled to stand
  // for itself.
  EXPECT_NE(systemdServiceUnit(run).find("\nExecStart=\"/opt/murmuro/bin/murmuro\" \"export\" "
                                         "\"-saved\" \"Notes \\\"weekly\\\" 100%% $$HOME\"\n"),
            std::string::npos);
  EXPECT_NE(systemdTimerUnit(sample("x", {7, 5, 0})).find("\nOnCalendar=*-*-* 07:05:00\n"),
            std::string::npos);

  run.program = "C:\\Program Files\\Murmuro\\murmuro.exe";
  const std::string xml = taskDefinitionXML(run);
  // The arguments are escaped twice: first by the Windows command-line rules, where only the name
  // needs quotes, then for XML.
  for (const char* part :
       {"<Command>C:\\Program Files\\Murmuro\\murmuro.exe</Command>",
        "<Arguments>export -saved &quot;Notes \\&quot;weekly\\&quot; 100% $HOME&quot;</Arguments>",
        "<Interval>PT4H</Interval>", "<StartBoundary>2025-01-01T00:00:00</StartBoundary>",
        "<LogonType>InteractiveToken</LogonType>", "<RunLevel>LeastPrivilege</RunLevel>",
        "<StartWhenAvailable>true</StartWhenAvailable>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  }
  EXPECT_EQ(taskDefinitionXML(sample("x", {7, 5, 0})).find("<Repetition>"), std::string::npos);
}

}  // namespace
}  // namespace murmuro
