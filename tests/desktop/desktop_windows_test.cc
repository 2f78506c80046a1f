// Which browser openAppWindow starts, with copies of the helper child laid
// out where Edge and Chrome install themselves; each copy records the
// arguments it was started with.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/desktop.h"
#include "tests/support/temp_dir.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// Points the three install folders at a temporary directory through environment variables, so that
// each test decides which browsers can be found there. A test installs its copies, calls
// openAppWindow and compares recorded() with expected(). The started child inherits
// MU_HELPER_RECORD, which names the file that carries its arguments back to the test.
class AppWindow : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"x86", "programs", "local"}) fs::create_directories(root_ / d);
    SetEnvironmentVariableW(L"ProgramFiles(x86)", (root_ / "x86").wstring().c_str());
    SetEnvironmentVariableW(L"ProgramFiles", (root_ / "programs").wstring().c_str());
    SetEnvironmentVariableW(L"LocalAppData", (root_ / "local").wstring().c_str());
    SetEnvironmentVariableW(L"MU_HELPER_RECORD", (root_ / "record.txt").wstring().c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"MU_HELPER_RECORD", nullptr); }

  void install(const char* base, const char* relative) {
    fs::path at = root_ / base / relative;
    fs::create_directories(at.parent_path());
    fs::copy_file(CHILD_HELPER, at);
  }

  // Polls for about 10 seconds (1000 tries, 10 ms apart), because the record is written by another
  // process. It counts once its last line is END, so a half-written one is read again.
  std::vector<std::string> recorded() {
    for (int i = 0; i < 1000; ++i) {
      std::ifstream in(root_ / "record.txt");
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (!lines.empty() && lines.back() == "END") {
        lines.pop_back();
        return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {"<no record>"};
  }

  // Order matters in the comparison as well as content; the first entry is the program's own path,
  // which tells Edge from Chrome.
  std::vector<std::string> expected(const fs::path& browser, const std::string& address) {
    return {browser.string(),
            "--app=" + address,
            "--window-size=1180,860",
            "--user-data-dir=" + (root_ / "local" / "Murmuro" / "window").string(),
            "--no-first-run",
            "--no-default-browser-check"};
  }

  test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it.
  const fs::path root_ = temp_.path();
};

constexpr char kEdge[] = "Microsoft\\Edge\\Application\\msedge.exe";
constexpr char kChrome[] = "Google\\Chrome\\Application\\chrome.exe";

TEST_F(AppWindow, EdgeUnderProgramFilesX86WinsOverChrome) {
  // Chrome goes in first, so install order can't explain why Edge wins.
  install("programs", kChrome);
  install("x86", kEdge);
  openAppWindow("http://127.0.0.1:5000/#t=abc");
  EXPECT_EQ(recorded(), expected(root_ / "x86" / kEdge, "http://127.0.0.1:5000/#t=abc"));
}

TEST_F(AppWindow, ChromeUnderLocalAppData) {
  install("local", kChrome);
  openAppWindow("http://127.0.0.1:5000/#t=abc");
  EXPECT_EQ(recorded(), expected(root_ / "local" / kChrome, "http://127.0.0.1:5000/#t=abc"));
}

TEST_F(AppWindow, ABrowserThatFailsAtOnceGivesWayToTheNext) {
  install("x86", kEdge);
  install("programs", kChrome);
  // The children inherit this name of the copy that is to fail; it is cleared before the check so
  // that it does not reach later tests.
  SetEnvironmentVariableW(L"MU_HELPER_FAIL_AS", L"msedge.exe");
  openAppWindow("http://127.0.0.1:5000/#t=abc");
  SetEnvironmentVariableW(L"MU_HELPER_FAIL_AS", nullptr);
  EXPECT_EQ(recorded(), expected(root_ / "programs" / kChrome, "http://127.0.0.1:5000/#t=abc"));
}

}  // namespace
}  // namespace murmuro
