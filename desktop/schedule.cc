#include <cstdint>
#include <cstdio>

#include "base/ascii.h"
#include "base/escapes.h"
#include "base/process.h"
#include "desktop/schedule.h"

namespace murmuro {
namespace {

constexpr std::size_t kMostSlugChars = 40;

// 32-bit FNV-1a: a short, stable number from a name.
std::uint32_t nameHash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The name for a description line: control characters as spaces.
std::string oneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

// Text in a unit file, where "%" starts a specifier.
std::string unitText(std::string_view s) {
  std::string out;
  for (char c : oneLine(s)) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// One word of a unit's command line: double-quoted with C escapes, "%"
// doubled (a specifier) and "$" doubled (a variable).
std::string unitWord(std::string_view s) {
  std::string out;
  for (char c : cQuoted(s)) {
    out += c;
    if (c == '%' || c == '$') out += c;
  }
  return out;
}

// One word for /bin/sh in a crontab line: single-quoted, with "%" escaped,
// since cron turns a bare one into a line break.
std::string cronWord(std::string_view s) {
  std::string out = "'";
  for (char c : oneLine(s)) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '%') {
      out += "\\%";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string twoDigits(int n) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string description(const ScheduledExport& run) {
  return "Murmuro: the saved export \"" + run.name + "\"";
}

}  // namespace

bool isValidScheduleTimes(const ScheduleTimes& t) {
  if (t.everyHours != 0) {
    return t.everyHours == 1 || t.everyHours == 2 || t.everyHours == 3 || t.everyHours == 4 ||
           t.everyHours == 6 || t.everyHours == 8 || t.everyHours == 12;
  }
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60;
}

std::string scheduleId(std::string_view name) {
  std::string slug;
  bool dash = false;
  for (char c : name) {
    if (!isAsciiLetterOrDigit(c)) {
      dash = !slug.empty();
      continue;
    }
    if (slug.size() >= kMostSlugChars) break;
    if (dash) slug += '-';
    dash = false;
    slug += lowerASCII(std::string_view(&c, 1));
  }
  std::string id = "murmuro-" + slug;
  if (slug != name) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%s%08x", slug.empty() ? "" : "-",
                  static_cast<unsigned>(nameHash(name)));
    id += hash;
  }
  return id;
}

std::string systemdTimerUnit(const ScheduledExport& run) {
  const ScheduleTimes& t = run.times;
  const std::string calendar =
      t.everyHours != 0 ? "*-*-* 00/" + std::to_string(t.everyHours) + ":00:00"
                        : "*-*-* " + twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":00";
  return std::string(kUnitMark) + unitText(run.name) +
         "\n[Unit]\nDescription=" + unitText(description(run)) +
         "\n\n[Timer]\nOnCalendar=" + calendar +
         "\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

std::string systemdServiceUnit(const ScheduledExport& run) {
  std::string command = unitWord(run.program);
  for (const std::string& arg : run.args) command += " " + unitWord(arg);
  return std::string(kUnitMark) + unitText(run.name) +
         "\n[Unit]\nDescription=" + unitText(description(run)) +
         "\n\n[Service]\nType=oneshot\nExecStart=" + command + "\n";
}

std::string crontabLine(const ScheduledExport& run) {
  const ScheduleTimes& t = run.times;
  std::string line = t.everyHours != 0
                         ? "0 */" + std::to_string(t.everyHours) + " * * *"
                         : std::to_string(t.minute) + " " + std::to_string(t.hour) + " * * *";
  line += " " + cronWord(run.program);
  for (const std::string& arg : run.args) line += " " + cronWord(arg);
  return line;
}

// The task runs only while the user is logged on (an interactive token),
// with the least privilege, and as soon as it can after a run it missed;
// a run still going when the next is due is left to end.
std::string taskDefinitionXML(const ScheduledExport& run) {
  const ScheduleTimes& t = run.times;
  std::string trigger = "    <CalendarTrigger>\n";
  if (t.everyHours != 0) {
    trigger += "      <Repetition>\n        <Interval>PT" + std::to_string(t.everyHours) +
               "H</Interval>\n        <Duration>P1D</Duration>\n      </Repetition>\n";
  }
  trigger +=
      "      <StartBoundary>2025-01-01T" +
      (t.everyHours != 0 ? std::string("00:00") : twoDigits(t.hour) + ":" + twoDigits(t.minute)) +
      ":00</StartBoundary>\n      <Enabled>true</Enabled>\n"
      "      <ScheduleByDay>\n        <DaysInterval>1</DaysInterval>\n"
      "      </ScheduleByDay>\n    </CalendarTrigger>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n    <Author>Murmuro</Author>\n    <Description>" +
         xmlEscape(description(run)) + "</Description>\n  </RegistrationInfo>\n  <Triggers>\n" +
         trigger +
         "  </Triggers>\n"
         "  <Principals>\n    <Principal id=\"Author\">\n"
         "      <LogonType>InteractiveToken</LogonType>\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\n    </Principal>\n  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <ExecutionTimeLimit>PT2H</ExecutionTimeLimit>\n"
         "    <Enabled>true</Enabled>\n  </Settings>\n"
         "  <Actions Context=\"Author\">\n    <Exec>\n      <Command>" +
         xmlEscape(run.program) + "</Command>\n      <Arguments>" +
         xmlEscape(windowsCommandLine(run.args)) +
         "</Arguments>\n    </Exec>\n  </Actions>\n</Task>\n";
}

}  // namespace murmuro
