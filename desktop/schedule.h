// Scheduled exports: the system runs a saved export at set times, whether
// or not the program is open, as `murmuro export -saved NAME`, which reads
// the protected keys as the page does (no key is ever written into a
// schedule). On Linux a systemd user timer and service
// (~/.config/systemd/user/murmuro-ID.timer and .service, Persistent=true so
// that a run missed while the computer was off happens at the next start);
// where no user systemd runs, a crontab line for the user to add instead.
// On Windows a Task Scheduler task of the current user (\Murmuro\ID), run
// only while the user is logged on, without elevation, and started as soon
// as it can after a missed run.
//
// Removing a schedule removes exactly what adding it made: the two unit
// files that carry this program's mark, or the task of that name in the
// Murmuro folder of the task library.
//
// The unit, crontab and task texts are pure functions, portable so that
// both builds' tests can check them. addSchedule and removeSchedule start
// system programs and wait for them; call them from any one thread at a
// time per saved export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace murmuro {

// When a schedule runs, in local time: every day at `hour`:`minute`, or,
// when `everyHours` is set, every that many hours counted from midnight
// (one of 1, 2, 3, 4, 6, 8 and 12, so the runs are evenly spaced).
struct ScheduleTimes {
  int hour = 0;
  int minute = 0;
  int everyHours = 0;
};

// Whether `times` can be scheduled.
bool isValidScheduleTimes(const ScheduleTimes& times);

// A saved export to run: its name (as the user gave it), the full path of
// this program, and the arguments it runs with ("export", "-saved", name,
// and "-config" with the settings file when that is not the usual one).
struct ScheduledExport {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  ScheduleTimes times;
};

// The name of the schedule's units and task: "murmuro-" and the name's
// letters and digits in lower case with dashes between, followed, when that
// is not the name itself, by eight hexadecimal digits made from the name, so
// that two names never share one ("Daily notes" and "daily-notes" differ).
std::string scheduleId(std::string_view name);

// What addSchedule made, or, when it could not, what the user can do
// instead: `manualLine` to add to their crontab and `why`, the sentence that
// says why the schedule could not be set up.
struct ScheduleAdded {
  bool made = false;
  std::string manualLine;
  std::string why;
};

// Sets up `run` (replacing one of the same name). An error when the system
// refused it, as a Friendly sentence with the system's words.
Result<ScheduleAdded> addSchedule(const ScheduledExport& run);

// Removes the schedule of the saved export `name`: nothing else, and
// nothing when there is none.
Error removeSchedule(std::string_view name);

// The full path of this program, for the schedule to run; empty when the
// system cannot tell.
std::string thisProgramPath();

// The texts each platform writes. The systemd units start with a comment
// line that marks them as this program's.
std::string systemdTimerUnit(const ScheduledExport& run);
std::string systemdServiceUnit(const ScheduledExport& run);
std::string crontabLine(const ScheduledExport& run);
std::string taskDefinitionXML(const ScheduledExport& run);

// The mark on the first line of every unit file this program writes.
inline constexpr std::string_view kUnitMark = "# Made by Murmuro for the saved export ";

}  // namespace murmuro
