// The Linux desktop services, run against fake dialog tools and browsers
// placed on a PATH of their own: each fake writes the arguments it was given
// to a file, then answers as the test tells it to.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/process.h"
#include "desktop/desktop.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

class DesktopPosix : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("murmuro-desktop-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    savedPath_ = std::getenv("PATH");
    setenv("PATH", (root_ / "bin").c_str(), 1);
    setenv("DISPLAY", ":99", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(root_);
  }

  // A fake program `name` that records its arguments, one a line, ends the
  // record with "END", prints `output` and exits with `code`. Built from
  // shell built-ins only, since PATH holds nothing else.
  void fake(const std::string& name, const std::string& output = "", int code = 0) {
    fs::path p = root_ / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record(name).string() << "'\n"
                     << "printf 'END\\n' >> '" << record(name).string() << "'\n"
                     << "printf '%s' '" << output << "'\n"
                     << "exit " << code << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }

  fs::path record(const std::string& name) { return root_ / (name + ".args"); }

  // The arguments a fake received, waiting for a detached one to finish.
  std::vector<std::string> argsOf(const std::string& name) {
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(record(name));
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

  fs::path root_;
  std::string savedPath_;
};

const char kPickerError[] = "the folder picker couldn't open; type or paste the folder path instead";

TEST_F(DesktopPosix, PickFolderWithZenity) {
  fake("zenity", "  /home/u/F\xC3\xB6lder with blanks \n");
  Result<std::string> r = pickFolder("/start dir/with \"quotes\"");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "/home/u/F\xC3\xB6lder with blanks");
  std::vector<std::string> args = argsOf("zenity");
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ(args[0], "--file-selection");
  EXPECT_EQ(args[1], "--directory");
  EXPECT_EQ(args.back(), "--filename=/start dir/with \"quotes\"/");
}

TEST_F(DesktopPosix, PickFolderCancelAndFailures) {
  fake("zenity", "", 1);
  Result<std::string> cancelled = pickFolder("");
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(*cancelled, "");
  for (const std::string& a : argsOf("zenity")) EXPECT_EQ(a.rfind("--filename", 0), std::string::npos) << a;

  fake("zenity", "", 5);
  Result<std::string> broken = pickFolder("/tmp");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(errMessage(broken.error()), kPickerError);

  fs::remove(root_ / "bin" / "zenity");
  Result<std::string> none = pickFolder("/tmp");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(errMessage(none.error()), kPickerError);

  fake("zenity", "/picked");
  unsetenv("DISPLAY");
  Result<std::string> noDisplay = pickFolder("/tmp");
  ASSERT_FALSE(noDisplay.ok());
  EXPECT_EQ(errMessage(noDisplay.error()), kPickerError);
}

TEST_F(DesktopPosix, PickFolderWithKdialog) {
  fake("kdialog", "/picked\n");
  Result<std::string> r = pickFolder("/start here");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "/picked");
  std::vector<std::string> args = argsOf("kdialog");
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[args.size() - 2], "--getexistingdirectory");
  EXPECT_EQ(args.back(), "/start here");
}

TEST_F(DesktopPosix, OpenAppWindowPrefersTheFirstBrowserFound) {
  fake("chromium");
  fake("google-chrome");
  const std::string address = "http://127.0.0.1:4321/#t=abc";
  openAppWindow(address);
  std::vector<std::string> expected = {"--app=" + address, "--window-size=1180,860",
                                       "--user-data-dir=" + (root_ / "data" / "Murmuro" / "window").string(),
                                       "--no-first-run", "--no-default-browser-check"};
  EXPECT_EQ(argsOf("google-chrome"), expected);
  EXPECT_FALSE(fs::exists(record("chromium")));
}

TEST_F(DesktopPosix, OpenAppWindowFallsBackToTheDefaultBrowser) {
  fake("xdg-open");
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{"http://127.0.0.1:4321/#t=abc"});
}

TEST_F(DesktopPosix, OpenFolderAndShowMessage) {
  EXPECT_FALSE(openFolder("/tmp").ok());  // no file manager at all
  fake("xdg-open");
  EXPECT_TRUE(openFolder("/tmp/a folder").ok());
  EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{"/tmp/a folder"});

  fake("zenity");
  showMessage("Murmuro", "The app couldn't start: <b>busy</b>");
  EXPECT_EQ(argsOf("zenity"), (std::vector<std::string>{"--info", "--no-markup", "--title=Murmuro",
                                                         "--text=The app couldn't start: <b>busy</b>"}));
}

TEST(ChildProcess, InheritsNoOpenFiles) {
  // A descriptor left open across exec, as the server's sockets are.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Result<Process> child = Process::start(Command("/bin/sleep", {"30"}));
  ASSERT_TRUE(child.ok()) << child.error().text();
  close(fds[1]);
  // With no copy of the write end in the child, the pipe reads as closed.
  pollfd p{fds[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_TRUE(p.revents & POLLHUP);
  child->kill();
  child->wait();
  close(fds[0]);
}

}  // namespace
}  // namespace murmuro
