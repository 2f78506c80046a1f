// The Linux desktop services, run against fake dialog tools and browsers
// placed on a PATH of their own: each fake writes the arguments it was given
// to a file, then answers as the test tells it to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "base/process.h"
#include "desktop/desktop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

class DesktopPosix : public testing::Test {
 protected:
  // Every variable the tests change is put back as it was when the test ends.
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    savedPath_ = std::getenv("PATH");
    env_.emplace_back("PATH", (root_ / "bin").string());
    env_.emplace_back("DISPLAY", ":99");
    env_.emplace_back("WAYLAND_DISPLAY", std::nullopt);
    env_.emplace_back("XDG_DATA_HOME", (root_ / "data").string());
    fs::create_directories(root_ / "run");
    env_.emplace_back("XDG_RUNTIME_DIR", (root_ / "run").string());
  }
  void TearDown() override { removeLaunchPage(); }

  // A fake program `name` that records its arguments, one a line, ends the
  // record with "END", prints `output` and exits with `code`. Built from
  // shell built-ins only, since PATH holds nothing else.
  void fake(const std::string& name, const std::string& output = "", int code = 0) {
    fs::path p = root_ / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\n"
                     << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                     << record(name).string() << "'\n"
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

  test::TempDir temp_;
  const fs::path root_ = temp_.path();
  std::string savedPath_;
  std::list<test::ScopedEnv> env_;
};

const char kPickerError[] =
    "the folder picker couldn't open; type or paste the folder path instead";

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
  for (const std::string& a : argsOf("zenity"))
    EXPECT_EQ(a.rfind("--filename", 0), std::string::npos) << a;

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

// The launch page that a browser was given as "--app=file://PATH" or as
// xdg-open's one argument: its path, checked to lie in a folder of its own
// that only this user can enter.
fs::path launchPage(const std::string& arg, const fs::path& runtimeDir) {
  std::string prefix = "file://" + runtimeDir.string() + "/murmuro-launch-";
  std::size_t at = arg.find("file://");
  EXPECT_NE(at, std::string::npos) << arg;
  if (at == std::string::npos) return {};
  fs::path page = arg.substr(at + 7);
  EXPECT_EQ(arg.compare(at, prefix.size(), prefix), 0) << arg;
  struct stat st;
  EXPECT_EQ(stat(page.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  return page;
}

std::string contents(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(DesktopPosix, OpenAppWindowPrefersTheFirstBrowserFound) {
  fake("chromium");
  fake("google-chrome");
  const std::string address = "http://127.0.0.1:4321/#t=abc";
  openAppWindow(address);
  std::vector<std::string> args = argsOf("google-chrome");
  ASSERT_EQ(args.size(), 6u);
  std::vector<std::string> rest(args.begin() + 1, args.end());
  EXPECT_EQ(rest, (std::vector<std::string>{
                      "--window-size=1180,860",
                      "--user-data-dir=" + (root_ / "data" / "Murmuro" / "window").string(),
                      "--no-first-run", "--no-default-browser-check", "--class=murmuro"}));
  EXPECT_FALSE(fs::exists(record("chromium")));
  // No address on the command line: a private page forwards to it.
  ASSERT_EQ(args[0].rfind("--app=file://", 0), 0u) << args[0];
  fs::path page = launchPage(args[0], root_ / "run");
  EXPECT_NE(contents(page).find("<meta http-equiv=\"refresh\" content=\"0;url=" + address + "\">"),
            std::string::npos);
  removeLaunchPage();
  EXPECT_FALSE(fs::exists(page.parent_path()));
}

TEST_F(DesktopPosix, OpenAppWindowTriesTheNextWayWhenABrowserFailsAtOnce) {
  fake("google-chrome", "", 1);  // as Chromium does when run as root
  fake("chromium", "", 0);
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  EXPECT_NE(argsOf("google-chrome"), std::vector<std::string>{"<no record>"});
  EXPECT_EQ(argsOf("chromium").size(), 6u);
  removeLaunchPage();

  // Every browser fails, then the default browser: a notice names the page.
  fs::remove(record("chromium"));
  fake("chromium", "", 1);
  fake("xdg-open", "", 3);
  fake("zenity");
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  std::vector<std::string> opened = argsOf("xdg-open");
  ASSERT_EQ(opened.size(), 1u);
  fs::path page = launchPage(opened[0], root_ / "run");
  std::vector<std::string> notice = argsOf("zenity");
  ASSERT_EQ(notice.size(), 4u);
  EXPECT_EQ(
      notice[3],
      "--text=Murmuro couldn't open a browser window. Open this page in your browser: file://" +
          page.string());
}

TEST_F(DesktopPosix, OpenAppWindowKeepsABrowserThatStaysOpen) {
  fs::path p = root_ / "bin" / "chromium";
  std::ofstream(p) << "#!/bin/sh\nexec /bin/sleep 5 </dev/null >/dev/null 2>&1\n";
  fs::permissions(p, fs::perms::owner_all);
  fake("xdg-open");
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  EXPECT_FALSE(fs::exists(record("xdg-open")));
}

TEST_F(DesktopPosix, OpenAppWindowFallsBackToTheDefaultBrowser) {
  fake("xdg-open");
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  std::vector<std::string> opened = argsOf("xdg-open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(contents(launchPage(opened[0], root_ / "run")).find("http://127.0.0.1:4321/#t=abc"),
            std::string::npos);
}

TEST_F(DesktopPosix, PathsNeverReachAToolAsOptions) {
  fs::create_directories(root_ / "cwd");
  fs::path saved = fs::current_path();
  fs::current_path(root_ / "cwd");
  fake("kdialog", "/picked\n");
  EXPECT_TRUE(pickFolder("-help").ok());
  EXPECT_EQ(argsOf("kdialog").back(), (root_ / "cwd" / "-help").string());
  fake("zenity", "/picked\n");
  EXPECT_TRUE(pickFolder("-help").ok());
  EXPECT_EQ(argsOf("zenity").back(), "--filename=" + (root_ / "cwd" / "-help").string() + "/");
  fake("xdg-open");
  EXPECT_TRUE(openFolder("-help").ok());
  EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{(root_ / "cwd" / "-help").string()});
  fs::current_path(saved);
}

TEST_F(DesktopPosix, OneFolderDialogAtATime) {
  // The dialog stays open until the test removes its gate file.
  fs::path gate = root_ / "gate";
  std::ofstream(gate) << "";
  fs::path p = root_ / "bin" / "zenity";
  std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                   << record("zenity").string() << "'\nwhile [ -e '" << gate.string()
                   << "' ]; do /bin/sleep 0.05; done\nprintf '/picked'\n";
  fs::permissions(p, fs::perms::owner_all);
  Result<std::string> first = std::string(), second = std::string();
  std::thread a([&] { first = pickFolder("/a"); });
  std::thread b([&] { second = pickFolder("/b"); });
  // Both calls are made while the dialog is open; the gate closes it.
  for (int i = 0; i < 500 && !fs::exists(record("zenity")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  fs::remove(gate);
  a.join();
  b.join();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, "/picked");
  EXPECT_EQ(*second, "/picked");
  std::vector<std::string> lines;
  std::ifstream in(record("zenity"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "--file-selection"), 1);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "--modal"), lines.end());
}

TEST_F(DesktopPosix, ShowMessageFallsBackToXmessageThenANotification) {
  fake("xmessage");
  fake("notify-send");
  showMessage("Murmuro", "The app couldn't start: busy");
  EXPECT_EQ(argsOf("xmessage"),
            (std::vector<std::string>{"-center", "-title", "Murmuro", "-buttons", "OK:0",
                                      "-default", "OK", "The app couldn't start: busy"}));
  fs::remove(root_ / "bin" / "xmessage");
  showMessage("Murmuro", "The app couldn't start: busy");
  EXPECT_EQ(argsOf("notify-send"), (std::vector<std::string>{"--app-name=Murmuro", "--", "Murmuro",
                                                             "The app couldn't start: busy"}));
}

TEST_F(DesktopPosix, OpenFolderAndShowMessage) {
  EXPECT_FALSE(openFolder("/tmp").ok());  // no file manager at all
  fake("xdg-open");
  EXPECT_TRUE(openFolder("/tmp/a folder").ok());
  EXPECT_EQ(argsOf("xdg-open"), std::vector<std::string>{"/tmp/a folder"});

  fake("zenity");
  showMessage("Murmuro", "The app couldn't start: <b>busy</b>");
  EXPECT_EQ(argsOf("zenity"),
            (std::vector<std::string>{"--info", "--no-markup", "--title=Murmuro",
                                      "--text=The app couldn't start: <b>busy</b>"}));
}

// The full path of `name` on the search path the test was started with.
std::string systemProgram(const std::string& name, const std::string& searchPath) {
  std::stringstream dirs(searchPath);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  }
  return "";
}

// An X server of the test's own (Xvfb), on the first free display; it ends
// with the object.
class XServer {
 public:
  explicit XServer(const std::string& xvfb) {
    int fds[2];
    if (xvfb.empty() || ::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      // -noreset: by default the server resets when its last client leaves,
      // and a client that connects meanwhile (the next stand-in, once a
      // test has ended the browser's) is refused.
      ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
              "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The folder dialog on an X display of the test's own, with xprop on the
// search path and a zenity that picks "/picked".
class DesktopOnX : public DesktopPosix {
 protected:
  void SetUp() override {
    DesktopPosix::SetUp();
    x_ = std::make_unique<XServer>(systemProgram("Xvfb", savedPath_));
    ASSERT_FALSE(x_->display().empty()) << "Xvfb (Debian package xvfb) runs";
    setenv("DISPLAY", x_->display().c_str(), 1);
    xprop_ = systemProgram("xprop", savedPath_);
    ASSERT_FALSE(xprop_.empty()) << "xprop (Debian package x11-utils) is installed";
    fs::create_symlink(xprop_, root_ / "bin" / "xprop");
    fake("zenity", "/picked\n");
  }
  void TearDown() override {
    x_.reset();
    DesktopPosix::TearDown();
  }

  // The two lines a stand-in window writes once mapped: its window and its
  // process; empty if it does not come.
  static std::pair<std::string, std::string> readyLines(const fs::path& ready) {
    std::pair<std::string, std::string> lines;
    for (int i = 0; i < 3000 && lines.second.empty(); ++i) {
      std::ifstream in(ready);
      std::getline(in, lines.first);
      std::getline(in, lines.second);
      if (lines.second.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lines;
  }

  // How many of zenity's arguments attach the dialog to a window.
  std::size_t attachments() {
    const std::vector<std::string> args = argsOf("zenity");
    return std::count_if(args.begin(), args.end(),
                         [](const std::string& a) { return a.starts_with("--attach"); });
  }

  std::unique_ptr<XServer> x_;
  std::string xprop_;
};

// On X the folder dialog is attached to the app window: the stand-in
// browser's window, found by its _NET_WM_PID among the root's client list
// (beside windows of no process and of another), whether the browser's
// launcher runs it in its own place or as a child of its process group.
TEST_F(DesktopOnX, FolderDialogIsAttachedToTheAppWindow) {
  for (const char* launch : {"exec '%s' '%s' \"$@\"", "'%s' '%s' \"$@\" & wait"}) {
    const fs::path ready = root_ / "window-ready";
    fs::remove(ready);
    char line[1024];
    std::snprintf(line, sizeof line, launch, WINDOW_STANDIN, ready.c_str());
    std::ofstream(root_ / "bin" / "chromium") << "#!/bin/sh\n" << line << "\n";
    fs::permissions(root_ / "bin" / "chromium", fs::perms::owner_all);
    openAppWindow("http://127.0.0.1:4321/#t=abc");
    const std::string window = readyLines(ready).first;
    ASSERT_FALSE(window.empty()) << "the stand-in browser maps its window";
    removeLaunchPage();

    ASSERT_TRUE(pickFolder("/start").ok());
    std::vector<std::string> args = argsOf("zenity");
    EXPECT_EQ(std::count(args.begin(), args.end(), "--attach=" + window), 1) << launch;
    EXPECT_EQ(args.back(), "--filename=/start/");
  }

  // Without xprop, or once the browser has handed over and ended, the
  // dialog is only modal.
  fs::remove(root_ / "bin" / "xprop");
  ASSERT_TRUE(pickFolder("/start").ok());
  const std::vector<std::string> modal = argsOf("zenity");
  EXPECT_EQ(attachments(), 0u);
  EXPECT_NE(std::find(modal.begin(), modal.end(), "--modal"), modal.end());
  fs::create_symlink(xprop_, root_ / "bin" / "xprop");
  fake("chromium");
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  ASSERT_TRUE(pickFolder("/start").ok());
  EXPECT_EQ(attachments(), 0u);
}

// Once the browser has ended, its process id may be given to another
// program: a window that claims that id is not the app window.
TEST_F(DesktopOnX, AWindowClaimingTheEndedBrowsersIdIsNotAttached) {
  const fs::path ready = root_ / "browser-ready";
  std::ofstream(root_ / "bin" / "chromium")
      << "#!/bin/sh\nexec '" << WINDOW_STANDIN << "' '" << ready.string() << "' \"$@\"\n";
  fs::permissions(root_ / "bin" / "chromium", fs::perms::owner_all);
  openAppWindow("http://127.0.0.1:4321/#t=abc");
  const std::string browser = readyLines(ready).second;
  ASSERT_FALSE(browser.empty()) << "the stand-in browser maps its window";
  removeLaunchPage();

  // The browser ends; another program's window claims its id.
  ASSERT_EQ(::kill(std::stoi(browser), SIGTERM), 0);
  for (int i = 0; i < 3000; ++i) {
    std::string state;
    std::ifstream stat("/proc/" + browser + "/stat");
    if (!std::getline(stat, state) || state.find(") Z") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const fs::path otherReady = root_ / "other-ready";
  Command other(WINDOW_STANDIN, {otherReady.string()});
  other.extraEnv = {"STANDIN_CLAIM_PID=" + browser};
  Result<Process> claimant = Process::start(other);
  ASSERT_TRUE(claimant.ok()) << claimant.error().text();
  if (readyLines(otherReady).first.empty()) {
    const bool running = claimant->running();
    FAIL() << "the other program maps its window; it "
           << (running ? "still runs" : "ended with " + std::to_string(claimant->wait()));
  }

  ASSERT_TRUE(pickFolder("/start").ok());
  const std::vector<std::string> args = argsOf("zenity");
  EXPECT_EQ(attachments(), 0u);
  EXPECT_NE(std::find(args.begin(), args.end(), "--modal"), args.end());
  claimant->kill();
  claimant->wait();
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
