// Schedules on Windows with the system's schtasks.exe (under Wine, Wine's):
// the task definition is registered in the Murmuro folder of the task
// library, and removing it removes that task and no other.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/wide_windows.h"
#include "desktop/schedule.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// Builds the path at which the task library keeps a task's definition as a file, so the tests can
// look at what was registered without asking schtasks.exe again.
fs::path taskFile(const std::string& name) {
  return fs::path(test::getEnv("SystemRoot").value_or("C:\\windows")) / "system32" / "Tasks" /
         "Murmuro" / scheduleId(name);
}

TEST(ScheduleWindows, RegistersTheTaskAndRemovesExactlyIt) {
  // Quotes, an ampersand and angle brackets all have a meaning in XML, so a definition that left
  // them unescaped would not register as written.
  const std::string name = "Notes \"weekly\" & <more>";
  const ScheduledExport run{name, thisProgramPath(), {"export", "-saved", name}, {0, 0, 6}};
  ASSERT_FALSE(run.program.empty());
  const ScheduledExport other{"other", run.program, {"export", "-saved", "other"}, {7, 5, 0}};
  // The second task is registered first, so that the folder already holds a neighbour when the
  // first one is removed.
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

namespace murmuro {
namespace {

std::string nlohmannQuoted(const std::string& s) { return nlohmann::json(s).dump(); }

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "";
  const std::size_t end = text.find(close, start);
  return text.substr(start + open.size(), end - start - open.size());
}

// The ampersand entity must come last: "&amp;lt;" stands for the text "&lt;", and undoing the
// ampersand first would turn it into "<".
std::string xmlUnescaped(std::string s) {
  for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                  {"&lt;", "<"},
                                  {"&gt;", ">"},
                                  {"&amp;", "&"}}) {
    // The search resumes one past the character just put in, so an ampersand that came out of an
    // entity is not read as the start of another one.
    for (std::size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + 1))
      s.replace(at, entity.size(), c);
  }
  return s;
}

// The task's command, as Task Scheduler starts it (its arguments split by
// the system's rules), runs the saved export with sample data into a
// scratch folder.
TEST(ScheduleWindows, TheTasksCommandRunsTheSavedExport) {
  const fs::path dir =
      fs::temp_directory_path() / ("murmuro-task-" + scheduleId(thisProgramPath()));
  // A failed ASSERT returns before the cleanup at the end, so a folder from an earlier run may
  // still be here, and its old files would satisfy the checks below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string name = "Nightly \"notes\" 100% & more";
  const fs::path settings = dir / "settings.json";
  const fs::path vault = dir / "Vault";
  // The name holds quotes and the vault path holds backslashes, so both are written as JSON
  // strings by the library instead of being pasted in.
  test::writeFile(
      settings, R"({"sampleData": true, "beeEnabled": true, "savedExports": [{"name": )" +
                    nlohmannQuoted(name) + R"(, "formats": ["md"], "layout": "daily", "folder": )" +
                    nlohmannQuoted(vault.string()) + "}]}");
  const ScheduledExport run{
      name, MURMURO_EXE, {"export", "-saved", name, "-config", settings.string()}, {23, 30, 0}};
  const std::string xml = taskDefinitionXML(run);
  const std::string command = xmlUnescaped(between(xml, "<Command>", "</Command>"));
  const std::string arguments = xmlUnescaped(between(xml, "<Arguments>", "</Arguments>"));
  int argc = 0;
  // CommandLineToArgvW reads the first word by the special rules for a program name, so a dummy
  // word is put in front and the loop starts at 1.
  wchar_t** argv = CommandLineToArgvW(wide("program " + arguments).c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  // The array and its strings are one block, so this single call frees them, and only after the
  // loop has copied each argument out.
  LocalFree(argv);
  EXPECT_EQ(args, run.args);

  // The command and arguments read back from the XML are what runs here, not the fields of the
  // schedule, so an escaping mistake in the definition would show.
  Result<Captured> ran = runCapture(Context::background(), Command(command, args),
                                    CaptureOptions{.mergeStderr = true});
  ASSERT_TRUE(ran.ok()) << ran.error().text();
  EXPECT_EQ(ran->exitCode, 0) << ran->output;
  std::size_t files = 0;
  // The comparison adds 1 for each Markdown file directly inside the vault and 0 for anything
  // else.
  for (const auto& e : fs::directory_iterator(vault)) files += e.path().extension() == ".md";
  EXPECT_GT(files, 0u) << ran->output;
  EXPECT_TRUE(fs::exists(dir / "runs" / (scheduleId(name) + ".json")));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace murmuro
