/*
 * Installs a saved export as a pair of systemd user units and takes the pair out again. Adding
 * checks the times and that a user systemd answers, refuses to touch foreign files, writes both
 * units, reloads the daemon and only then enables the timer. Removal reads the marks, disables the
 * timer, deletes the files and reloads. No state is kept in memory: the two operations meet only
 * through the paths derived from the export's name.
 */
#include <unistd.h>

#include <chrono>
#include <climits>

#include "base/files.h"
#include "base/log.h"
#include "base/process.h"
#include "base/utf8.h"
#include "desktop/schedule.h"
#include "desktop/xdg_posix.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

constexpr auto kSystemctlTime = std::chrono::seconds(30);

fs::path unitFolder() { return xdgBaseFolder("XDG_CONFIG_HOME", ".config") / "systemd" / "user"; }

// `systemctl --user ARGS...`: its exit code and what it said.
Result<Captured> systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "--user");
  // Standard error is merged in because failureOf shows the captured output to the user.
  return runCapture(Context::background().withTimeout(kSystemctlTime),
                    Command("systemctl", std::move(args)), CaptureOptions{.mergeStderr = true});
}

// What went wrong in a systemctl call, in its own words.
std::string failureOf(const Result<Captured>& run) {
  if (!run.ok()) return run.error().text();
  std::string said(trimSpace(run->output));
  return said.empty() ? "systemctl ended with code " + std::to_string(run->exitCode) : said;
}

bool succeeded(const Result<Captured>& run) { return run.ok() && run->exitCode == 0; }

// Whether a user systemd answers: without one, an enabled timer never runs.
bool userSystemdRuns() { return succeeded(systemctl({"show", "--property=Version"})); }

// Whether `path` is a unit file this program wrote (a unit the user made
// under the same name is never replaced or removed).
bool isOurs(const fs::path& path) {
  // A file that can't be read counts as not ours, so callers must tell a missing file from a
  // foreign one themselves.
  Result<std::string> text = readFile(path);
  return text.ok() && text->starts_with(kUnitMark);
}

struct UnitFiles {
  std::string timerName;
  fs::path timer, service;
};

// The name "daily" gives murmuro-daily.timer and murmuro-daily.service. The shared stem matters:
// the timer's text names no unit, so systemd starts the service of the same stem.
UnitFiles unitFiles(std::string_view name) {
  const std::string id = scheduleId(name);
  const fs::path folder = unitFolder();
  return {id + ".timer", folder / (id + ".timer"), folder / (id + ".service")};
}

}  // namespace

Result<ScheduleAdded> addSchedule(const ScheduledExport& run) {
  if (!isValidScheduleTimes(run.times)) return Error::friendly("Pick when the export should run.");
  if (!userSystemdRuns()) {
    // This is a result, not an error: nothing has been written, and `made` stays false.
    return ScheduleAdded{false, crontabLine(run),
                         "No user systemd is running on this computer, so the schedule couldn't "
                         "be set up by itself. To run it with cron instead, add this line with "
                         "crontab -e:"};
  }
  const UnitFiles files = unitFiles(run.name);
  for (const fs::path& path : {files.timer, files.service}) {
    const Result<FileStatus> status = fileStatus(path);
    // A status that can't be read refuses too. Both paths are checked before the first write, so a
    // refusal changes nothing.
    if (!isOurs(path) && (!status.ok() || status->type != FileType::kMissing)) {
      return Error::friendly(
          "A schedule that Murmuro didn't make has the same name: " + pathToUTF8(path) + ".");
    }
  }
  auto undo = [&] {
    (void)removeFile(files.timer);
    (void)removeFile(files.service);
    (void)systemctl({"daemon-reload"});
  };
  Error err = makeFolders(unitFolder());
  // The service goes first, so a failed write never leaves a new timer without its service.
  if (err.ok()) err = replaceFile(files.service, systemdServiceUnit(run));
  if (err.ok()) err = replaceFile(files.timer, systemdTimerUnit(run));
  if (!err.ok()) {
    logLine("schedule: " + err.text());
    undo();
    return Error::friendly("Couldn't write the schedule into " + pathToUTF8(unitFolder()) + ".");
  }
  Result<Captured> reload = systemctl({"daemon-reload"});
  // A failed reload stands in for the enable result, so one branch below reports either. "--now"
  // also starts the timer at once.
  Result<Captured> enable =
      succeeded(reload) ? systemctl({"enable", "--now", files.timerName}) : reload;
  if (!succeeded(enable)) {
    const std::string why = failureOf(enable);
    logLine("schedule: systemctl: " + why);
    undo();
    return Error::friendly("systemd didn't take the schedule: " + why);
  }
  return ScheduleAdded{true, {}, {}};
}

Error removeSchedule(std::string_view name) {
  const UnitFiles files = unitFiles(name);
  // Each file is judged by itself, so half a pair is still cleaned up and a user's own unit stays.
  const bool timer = isOurs(files.timer), service = isOurs(files.service);
  if (!timer && !service) return Error();
  if (timer) {
    // Stops it and removes the link that enabling made; where no user
    // systemd answers, the link is removed here.
    Result<Captured> disabled = systemctl({"disable", "--now", files.timerName});
    if (!succeeded(disabled)) {
      logLine("schedule: systemctl: " + failureOf(disabled));
      const fs::path link = unitFolder() / "timers.target.wants" / files.timerName;
      std::error_code ec;
      // On an error read_symlink gives an empty path, which can't equal the timer's, so only a
      // link to exactly this timer goes.
      if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == files.timer) {
        (void)removeFile(link);
      }
    }
  }
  if ((timer && !removeFile(files.timer)) || (service && !removeFile(files.service))) {
    return Error::friendly("Couldn't remove the schedule's files from " + pathToUTF8(unitFolder()) +
                           ".");
  }
  (void)systemctl({"daemon-reload"});
  return Error();
}

std::string thisProgramPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : pathToUTF8(self);
}

}  // namespace murmuro
