// Scheduled exports on Windows: a task of the current user in the Murmuro
// folder of the task library, registered from its definition by the
// system's own schtasks.exe (never one found on the search path).
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/log.h"
#include "base/process.h"
#include "base/utf8.h"
#include "base/wide_windows.h"
#include "desktop/schedule.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

constexpr auto kSchtasksTime = std::chrono::seconds(60);

// Adding, querying and deleting all build the name here, so they reach the same task: "daily"
// gives \Murmuro\murmuro-daily.
std::string taskName(std::string_view name) { return "\\Murmuro\\" + scheduleId(name); }

std::string schtasksPath() {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  // On success the count leaves out the terminator; for a buffer too small it is the size needed,
  // so `dir` holds a usable path only when n is below MAX_PATH.
  if (n == 0 || n >= MAX_PATH) return "schtasks.exe";
  return narrow(std::wstring(dir, n) + L"\\schtasks.exe");
}

Result<Captured> schtasks(std::vector<std::string> args) {
  Command cmd(schtasksPath(), std::move(args));
  // schtasks is a console program, which could otherwise flash up a window of its own.
  cmd.hideWindow = true;
  return runCapture(Context::background().withTimeout(kSchtasksTime), cmd,
                    CaptureOptions{.mergeStderr = true});
}

bool succeeded(const Result<Captured>& run) { return run.ok() && run->exitCode == 0; }

std::string failureOf(const Result<Captured>& run) {
  if (!run.ok()) return run.error().text();
  // The output need not be UTF-8, so it is repaired before it reaches the log and the message.
  std::string said(trimSpace(repairedUTF8(run->output)));
  return said.empty() ? "schtasks ended with code " + std::to_string(run->exitCode) : said;
}

// The definition as schtasks reads a file: UTF-16 with its byte-order mark,
// as its first line declares.
std::string utf16File(std::string_view text) {
  const std::u16string units = toUTF16(text);
  std::string bytes = "\xFF\xFE";
  // Low byte first, to match the mark FF FE: U+2022 becomes 22 20. A surrogate pair is simply two
  // units in turn.
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

fs::path tempFolder() {
  wchar_t dir[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  // Empty when the call fails or the path doesn't fit.
  return n == 0 || n > MAX_PATH ? fs::path() : fs::path(std::wstring(dir, n));
}

}  // namespace

Result<ScheduleAdded> addSchedule(const ScheduledExport& run) {
  if (!isValidScheduleTimes(run.times)) return Error::friendly("Pick when the export should run.");
  Result<fs::path> file = temporaryPathFor(tempFolder() / (scheduleId(run.name) + ".xml"));
  // A failure to get a path takes the place of a write error, so one branch handles both.
  Error err = file.ok() ? writeNewFile(*file, utf16File(taskDefinitionXML(run))) : file.error();
  if (!err.ok()) {
    logLine("schedule: " + err.text());
    return Error::friendly("Couldn't write the schedule's task definition.");
  }
  // "/F" replaces a task of the same name without asking. The definition is needed only while
  // schtasks runs, so it is deleted whether or not the call succeeded.
  const Result<Captured> made =
      schtasks({"/Create", "/TN", taskName(run.name), "/XML", pathToUTF8(*file), "/F"});
  (void)removeFile(*file);
  if (!succeeded(made)) {
    const std::string why = failureOf(made);
    logLine("schedule: schtasks: " + why);
    return Error::friendly("Task Scheduler didn't take the schedule: " + why);
  }
  return ScheduleAdded{true, {}, {}};
}

// Asks for the task first, because deleting one that doesn't exist would fail, while removing
// nothing should count as success.
Error removeSchedule(std::string_view name) {
  if (!succeeded(schtasks({"/Query", "/TN", taskName(name)}))) return Error();  // none made
  const Result<Captured> deleted = schtasks({"/Delete", "/TN", taskName(name), "/F"});
  if (succeeded(deleted)) return Error();
  const std::string why = failureOf(deleted);
  logLine("schedule: schtasks: " + why);
  return Error::friendly("Task Scheduler didn't remove the schedule: " + why);
}

std::string thisProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  // A path that doesn't fit is cut off and the count equals the buffer size, so only a smaller
  // count proves it whole. The buffer doubles from 260 up to 33280 characters, and if even that is
  // too small the result is empty.
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::string();
    if (n < path.size()) return narrow(std::wstring_view(path.data(), n));
    if (path.size() >= 32768) return std::string();
    path.resize(path.size() * 2);
  }
}

}  // namespace murmuro
