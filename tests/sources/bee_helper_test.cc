#include "sources/bee_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>

#ifdef BEE_STANDIN_DIR
#include <signal.h>
#endif

namespace murmuro {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeHttpServer;

// The text is trimmed first, then cut to n lines joined by single spaces. An empty line in the
// middle counts and leaves two spaces, as in "one  two", while a text of nothing but line ends
// gives an empty string instead of a row of spaces.
TEST(BeeHelperText, FirstLines) {
  struct Case {
    const char* text;
    int n;
    const char* want;
  } cases[] = {
      {"  one\ntwo\nthree\nfour\n", 3, "one two three"},
      {"one\n\ntwo", 3, "one  two"},
      {"only\n", 4, "only"},
      {"a\nb ", 1, "a"},
      {"", 3, ""},
      {"\n\n\n", 2, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(firstLines(c.text, c.n), c.want) << c.text;
}

TEST(BeeHelperText, LoginLink) {
  struct Case {
    const char* output;
    const char* want;
  } cases[] = {
      {"Open this link to sign in (https://auth.example/device?code=AB12).\n",
       "https://auth.example/device?code=AB12"},
      {"Visit:\n  https://auth.example/x,\n", "https://auth.example/x"},
      {"Your link: \"https://auth.example/q\" then approve\n", "https://auth.example/q"},
      {"Login LINK <https://auth.example/a>", "https://auth.example/a"},
      {"link: http://auth.example/plain\n", ""},     // only https is taken
      {"a link is coming\nhttps:// nothing\n", ""},  // no address after the scheme
      {"see the link below\nhttps://a.example/1 https://b.example/2\n", "https://a.example/1"},
      {"https://:443/no-host\n", ""},
      {"Already signed in as ada@example.org\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(findLoginLink(c.output), c.want) << c.output;
}

// Covers colour codes, which end with a letter, titles and hyperlinks, which end with BEL or with
// ESC and a backslash, and the choice of a character set. A hyperlink keeps its visible text and
// loses its hidden target. A code cut off by the end of the text is dropped as well.
TEST(BeeHelperText, TerminalCodesAreDropped) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[0m\x1b[1;32mgreen\x1b[0m done", "green done"},
      {"\x1b[38;5;208morange\x1b[39m", "orange"},
      {"\x1b]8;;https://a.example\x07link\x1b]8;;\x07", "link"},
      {"\x1b]0;title\x1b\\after", "after"},
      {"\x1b(Bcharset", "charset"},
      {"cut at the end \x1b[", "cut at the end "},
      {"lone at the end\x1b", "lone at the end"},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutTerminalCodes(c.text), c.want) << c.text;
}

// A missing port and an empty one after the colon both read as an empty string. The brackets of an
// IPv6 host and a user name are removed, and the scheme may be in capitals. Ports with a letter or
// above 65535 are refused.
TEST(BeeHelperAddress, Reading) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    const char* port;
  } cases[] = {
      {"http://127.0.0.1:8787", true, "127.0.0.1", "8787"},
      {"http://localhost:9000/", true, "localhost", "9000"},
      {"http://127.0.0.1", true, "127.0.0.1", ""},
      {"http://127.0.0.1:/v1", true, "127.0.0.1", ""},
      {"http://[::1]:8787", true, "::1", "8787"},
      {"HTTP://user@10.0.0.5:81", true, "10.0.0.5", "81"},
      {"127.0.0.1:8787", false, "", ""},  // no scheme
      {"not a url", false, "", ""},
      {"http://", false, "", ""},
      {"http://:8787", false, "", ""},
      {"http://127.0.0.1:87a7", false, "", ""},
      {"http://127.0.0.1:70000", false, "", ""},
      {"http://127.0.0.1:8787 & calc", false, "", ""},
  };
  for (const Case& c : cases) {
    Result<HelperAddress> a = parseHelperAddress(c.address);
    // ASSERT, because the lines below read either the error or the value, and the wrong one may
    // not be there.
    ASSERT_EQ(a.ok(), c.ok) << c.address;
    if (!c.ok) {
      EXPECT_EQ(errMessage(a.error()), "The Bee helper address in Settings isn't valid.")
          << c.address;
      continue;
    }
    EXPECT_EQ(a->host, c.host) << c.address;
    EXPECT_EQ(a->port, c.port) << c.address;
  }
}

TEST(BeeHelperAddress, ProxyArguments) {
  EXPECT_EQ(proxyArgs(*parseHelperAddress("http://127.0.0.1:8787")),
            (std::vector<std::string>{"proxy", "--port", "8787", "--idle-timeout", "0"}));
  // With no port in the address the option is left out entirely, so the helper is not handed an
  // empty value.
  EXPECT_EQ(proxyArgs(*parseHelperAddress("http://localhost")),
            (std::vector<std::string>{"proxy", "--idle-timeout", "0"}));
}

TEST(BeeHelperCommand, ShimsRunThroughCmdWithNothingItCouldMisread) {
  const std::string cmdExe = "C:\\Windows\\system32\\cmd.exe";
  const std::vector<std::string> args{"proxy", "--port", "8787", "--idle-timeout", "0"};

  // A real program is started directly with its arguments untouched; the path of cmd.exe plays no
  // part.
  Result<Command> exe = helperCommand("C:\\Tools\\bee.exe", args, cmdExe);
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe->program, "C:\\Tools\\bee.exe");
  EXPECT_EQ(exe->args, args);
  EXPECT_TRUE(exe->hideWindow);

  // The capital extension checks that shims are recognised whatever the case, and the space in the
  // user name forces quoting.
  const std::string shim = "C:\\Users\\Ada King\\AppData\\Roaming\\npm\\bee.CMD";
  Result<Command> cmd = helperCommand(shim, args, cmdExe);
  ASSERT_TRUE(cmd.ok());
  EXPECT_EQ(cmd->program, cmdExe);
  // Rebuilds the single line Windows would receive, program first, because the quoting can be
  // judged only on the finished text.
  std::vector<std::string> line{cmd->program};
  line.insert(line.end(), cmd->args.begin(), cmd->args.end());
  // One pair of quotes around a path with spaces is what "cmd /c" keeps.
  EXPECT_EQ(windowsCommandLine(line), "C:\\Windows\\system32\\cmd.exe /d /c \"" + shim +
                                          "\" proxy --port 8787 --idle-timeout 0");
  EXPECT_TRUE(cmd->hideWindow);

  // Each entry holds something cmd.exe treats specially. Parentheses inside the quotes make it
  // strip them, a percent sign expands variables, and an ampersand starts another command. A quote
  // mark or an empty argument would upset the single pair of quotes. Such commands are refused,
  // not escaped.
  struct Refused {
    std::string exe;
    std::vector<std::string> args;
  } refused[] = {
      {"C:\\Program Files (x86)\\npm\\bee.cmd", {"status"}},
      {"C:\\Users\\100%USERNAME%\\bee.cmd", {"status"}},
      {"C:\\npm\\bee.bat", {"status & calc"}},
      {"C:\\npm\\bee.cmd", {"login", "a\"b"}},
      {"C:\\npm\\bee.cmd", {""}},
  };
  for (const Refused& r : refused) EXPECT_FALSE(helperCommand(r.exe, r.args, cmdExe).ok()) << r.exe;
  // A shim cannot be started without cmd.exe, so an empty path to it is an error as well.
  EXPECT_FALSE(helperCommand("C:\\npm\\bee.cmd", {"status"}, "").ok());
}

TEST(BeeProxy, AddressesThatAreNotThisComputersStartNothing) {
  FakeClock clock;
  for (const char* address : {"http://192.0.2.10:8787", "http://[::1]:8787",
                              "http://127.0.0.2:8787", "http://bee.example:8787"}) {
    EXPECT_TRUE(ensureBeeProxy(Context::background(), address, clock).ok()) << address;
  }
  EXPECT_TRUE(clock.pauses().empty());
  EXPECT_EQ(errMessage(ensureBeeProxy(Context::background(), "127.0.0.1:8787", clock)),
            "The Bee helper address in Settings isn't valid.");
}

// The probe asks whether anything speaks HTTP on the port, not whether the user is signed in, so a
// 401 counts as an answer. An empty port cannot be probed and gives false.
TEST(BeeProxy, AnswersWhateverTheStatus) {
  FakeHttpServer server;
  server.push(test::FakeReply::json("{\"error\":\"unauthorized\"}", 401));
  HelperAddress address{"127.0.0.1", std::to_string(server.port())};
  EXPECT_TRUE(helperAnswers(Context::background(), address));
  EXPECT_EQ(server.requests().at(0).path, "/v1/me");
  EXPECT_FALSE(
      helperAnswers(Context::background(), {"127.0.0.1", std::to_string(test::unusedPort())}));
  EXPECT_FALSE(helperAnswers(Context::background(), {"127.0.0.1", ""}));
}

#ifdef _WIN32
TEST(BeeHelperSearch, TriesTheExtensionsOfPathExtOnly) {
  test::TempDir temp;
  const std::filesystem::path dir = temp.path();
  // Two candidates lie side by side. The bare name is what a search that ignored PATHEXT would
  // pick up.
  for (const char* name : {"bee", "bee.CMD"}) std::ofstream(dir / name) << "@echo off\n";
  // Copied into strings before the variables change, as the pointers from getenv need not stay
  // valid after that.
  std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  std::string savedExt = getenv("PATHEXT") ? getenv("PATHEXT") : "";
  // The first folder does not exist and must be passed over; the second is in quotes, which the
  // search has to remove.
  _putenv_s("PATH", ("C:\\nowhere;\"" + dir.string() + "\"").c_str());
  _putenv_s("PATHEXT", ".EXE;.CMD");
  Result<std::string> exe = beeExe();
  _putenv_s("PATHEXT", ".EXE");
  Result<std::string> none = beeExe();
  // Both variables are restored before the assertions, since a failing ASSERT would leave the test
  // with the changed PATH still in force for the rest of the process.
  _putenv_s("PATH", savedPath.c_str());
  _putenv_s("PATHEXT", savedExt.c_str());
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(std::filesystem::path(*exe).filename(), "bee.CMD");
  EXPECT_FALSE(none.ok());  // the bare "bee" beside it is not taken
}
#endif

#ifdef BEE_STANDIN_DIR

const std::string kNotInstalled =
    "Bee's helper isn't installed on this PC yet. Open Settings and follow the Bee steps.";
const std::string kDidntStart =
    "Bee's helper didn't start. You may need to sign in to Bee again in Settings.";

// Puts the stand-in first on PATH and gives each test a clean set of
// stand-in settings and a log of the runs; stops any proxy left behind.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(BEE_STANDIN_DIR) + ":" + savedPath_).c_str(), 1);
    for (const char* name : kVariables) unsetenv(name);
    // The process id and the test name keep runs of the suite that overlap from writing into the
    // same log.
    log_ = std::filesystem::temp_directory_path() /
           ("bee-standin-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    // Tests count the lines of this log, so a leftover from an earlier process with the same id
    // would spoil them.
    std::filesystem::remove(log_);
    setenv("BEE_STANDIN_LOG", log_.c_str(), 1);
  }
  // The proxy is stopped first, because it is a process of its own that would otherwise live on
  // into the next test and answer there.
  void TearDown() override {
    stopBeeProxy();
    setenv("PATH", savedPath_.c_str(), 1);
    for (const char* name : kVariables) unsetenv(name);
    std::filesystem::remove(log_);
  }

  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  static void hideHelper() { setenv("PATH", "/nonexistent", 1); }

  // The argument lines of the runs so far.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      // The log mixes two kinds of line: those starting with "pid " and the arguments. A log that
      // does not exist yet gives an empty list, so this may be called before anything has run.
      if (line.rfind("pid ", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  // The process ids of the runs so far.
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("pid ", 0) == 0) out.push_back(std::stoi(line.substr(4)));
    }
    return out;
  }
  // Running, and not just a zombie that waits to be reaped.
  static bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The stat line reads like "412 (bee) Z 1". The name may itself contain a bracket, so the last
    // one is taken; here it is at index 8, and the state letter follows at index 10. For a process
    // that is gone there is no file, the text is empty and the answer is false.
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  }
  // Waits up to ten seconds for `ready`; a fake clock runs the helper's
  // wait at once, long before the stand-in gets going.
  template <class F>
  static void waitFor(F ready) {
    // Gives up silently after 200 steps of 50 ms, so the caller has to check the condition again
    // afterwards.
    for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(50ms);
  }

 private:
  static constexpr const char* kVariables[] = {
      "BEE_STANDIN_OUTPUT", "BEE_STANDIN_STDERR",   "BEE_STANDIN_FLOOD", "BEE_STANDIN_EXIT",
      "BEE_STANDIN_HANG",   "BEE_STANDIN_DELAY_MS", "BEE_STANDIN_SERVE", "BEE_STANDIN_CHILD"};
  std::string savedPath_;
  std::filesystem::path log_;
};

TEST_F(StandIn, FoundOnThePath) {
  Result<std::string> exe = beeExe();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(std::filesystem::path(*exe), std::filesystem::path(BEE_STANDIN_DIR) / "bee");
  hideHelper();
  EXPECT_EQ(errMessage(beeExe().error()), kNotInstalled);
}

TEST_F(StandIn, RunGathersBothStreamsAndTheOutcome) {
  set("BEE_STANDIN_OUTPUT", "to stdout\n");
  set("BEE_STANDIN_STDERR", "to stderr\n");
  set("BEE_STANDIN_EXIT", "4");
  // A failing exit code sets the error yet keeps the output. The two texts are looked for
  // separately because nothing fixes the order in which the streams arrive.
  BeeRun run = runBee(Context::background(), {"status"});
  EXPECT_NE(run.output.find("to stdout\n"), std::string::npos);
  EXPECT_NE(run.output.find("to stderr\n"), std::string::npos);
  EXPECT_TRUE(run.err);
  EXPECT_EQ(runs(), std::vector<std::string>{"status"});
}

TEST_F(StandIn, LoginLinks) {
  // The link may come on either stream.
  set("BEE_STANDIN_STDERR",
      "Open this link to approve (https://auth.example/device?c=1).\nWaiting...\n");
  Result<std::string> link = beeLoginLink(Context::background());
  ASSERT_TRUE(link.ok()) << link.error().text();
  EXPECT_EQ(*link, "https://auth.example/device?c=1");
  EXPECT_EQ(runs(), std::vector<std::string>{"login --no-wait"});

  // Coloured for a terminal, and as a terminal hyperlink.
  set("BEE_STANDIN_STDERR",
      "\x1b[1mOpen this link:\x1b[0m \x1b[4;34mhttps://auth.example/device?c=2\x1b[0m\n");
  // The codes must be dropped before the search, or the reset code after the address would end up
  // in the link.
  EXPECT_EQ(beeLoginLink(Context::background()).value(), "https://auth.example/device?c=2");
  set("BEE_STANDIN_STDERR",
      "Link: \x1b]8;;https://auth.example/d?c=3\x1b\\https://auth.example/d?c=3\x1b]8;;\x1b\\\n");
  // The address occurs twice, as hidden target and as visible text; only the visible one is left
  // to be found.
  EXPECT_EQ(beeLoginLink(Context::background()).value(), "https://auth.example/d?c=3");

  set("BEE_STANDIN_STDERR", "");
  set("BEE_STANDIN_OUTPUT", "You are ALREADY Authenticated.\n");
  // Being signed in already is no failure: the result is fine and the link empty, so callers must
  // check for that. The odd capitals show that case is ignored.
  link = beeLoginLink(Context::background());
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(*link, "");

  set("BEE_STANDIN_OUTPUT",
      "Sign-in link: http://auth.example/plain\nline two\nline three\nline four\n");
  set("BEE_STANDIN_EXIT", "1");
  // The plain http address does not count as a link. The error then quotes the first three lines
  // of the output, and the fourth is missing.
  EXPECT_EQ(
      errMessage(beeLoginLink(Context::background()).error()),
      "Bee's helper didn't give a sign-in link. It said: Sign-in link: http://auth.example/plain line two "
      "line three");
}

TEST_F(StandIn, LoginWithoutAHelperSaysItIsMissing) {
  hideHelper();
  nlohmann::ordered_json reply = handleBeeLogin(Context::background());
  // Comparing the dumped text also fixes the order and the number of members in the reply.
  EXPECT_EQ(reply.dump(), nlohmann::ordered_json({{"error", kNotInstalled}}).dump());
}

TEST_F(StandIn, RunawayOutputIsCutShortAndReadable) {
  set("BEE_STANDIN_FLOOD", std::to_string(4 << 20));  // binary, no line end, past the capture limit
  Result<std::string> link = beeLoginLink(Context::background());
  ASSERT_FALSE(link.ok());
  std::string msg = errMessage(link.error());
  EXPECT_EQ(msg.rfind("Bee's helper didn't give a sign-in link. It said: ", 0), 0u);
  EXPECT_LT(msg.size(), 1500u);
  // The ellipsis takes three bytes in UTF-8, and its presence shows that the text was shortened.
  EXPECT_EQ(msg.substr(msg.size() - 3), "\u2026");
  nlohmann::ordered_json status = handleBeeStatus(Context::background());
  EXPECT_FALSE(status["signedIn"].get<bool>());
  EXPECT_LT(status["message"].get<std::string>().size(), 1500u);
  EXPECT_NO_FATAL_FAILURE((void)status.dump());  // valid UTF-8, or dump would throw
}

TEST_F(StandIn, AHangingHelperIsKilledWhenTheContextEnds) {
  set("BEE_STANDIN_OUTPUT", "Starting sign-in\n");
  set("BEE_STANDIN_HANG", "1");
  Context ctx = Context::background().withTimeout(1s);
  Result<std::string> link = beeLoginLink(ctx);
  ASSERT_FALSE(link.ok());
  // What was printed before the limit holds no link, so the time-out itself is reported. The next
  // test shows the other outcome.
  EXPECT_TRUE(link.error().is(Error::Kind::kDeadline));
  // On a loaded machine the stand-in may be killed before it logs at all.
  EXPECT_LE(pids().size(), 1u);
  // Checked without waiting: by the time the call returns, the killed helper must already be gone
  // and reaped.
  for (pid_t pid : pids()) EXPECT_FALSE(alive(pid));
}

TEST_F(StandIn, WhatAHangingHelperPrintedIsKeptAtTheTimeLimit) {
  set("BEE_STANDIN_OUTPUT",
      "Open this link to sign in: https://auth.example/device?c=7\nWaiting...\n");
  set("BEE_STANDIN_HANG", "1");
  // The link was printed before the helper hung, so the user can still use it and the time-out is
  // not reported as an error.
  Result<std::string> link = beeLoginLink(Context::background().withTimeout(1s));
  ASSERT_TRUE(link.ok()) << link.error().text();
  EXPECT_EQ(*link, "https://auth.example/device?c=7");

  set("BEE_STANDIN_OUTPUT", "Checking the sign-in\nstill checking\n");
  BeeStatus status = beeStatus(Context::background().withTimeout(1s));
  // A run cut off by the limit never counts as signed in, but its lines still serve as the
  // message.
  EXPECT_FALSE(status.signedIn);
  EXPECT_EQ(status.message, "Checking the sign-in still checking");
  for (pid_t pid : pids()) EXPECT_FALSE(alive(pid));
}

// The run returns when the helper ends, although a child of its still holds
// the output pipe; that child is ended with it. Run on a thread, so that a
// run that never returns fails here instead of hanging the suite.
TEST_F(StandIn, AChildLeftHoldingTheOutputNeitherHoldsTheRunNorOutlivesIt) {
  set("BEE_STANDIN_OUTPUT", "Authenticated as ada@example.org\n");
  set("BEE_STANDIN_CHILD", "1");
  // The promise is shared with the thread because a run that hangs would outlive this test; a
  // promise on the stack would then be destroyed under it.
  auto done = std::make_shared<std::promise<BeeStatus>>();
  std::future<BeeStatus> result = done->get_future();
  std::thread([done] { done->set_value(beeStatus(Context::background())); }).detach();
  ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << "the status run did not return";
  EXPECT_TRUE(result.get().signedIn);
  // The helper and its child, as the stand-in logged them: only processes
  // of this test's own, whatever else runs on the machine.
  const std::vector<pid_t> started = pids();
  // Guards the loop below, which would pass without checking anything if the log were empty.
  ASSERT_EQ(started.size(), 2u) << "the helper and its child";
  // SIGKILL reaches a busy machine's processes a moment after it is sent.
  for (pid_t pid : started) {
    waitFor([&] { return !alive(pid); });
    EXPECT_FALSE(alive(pid)) << pid << " outlived the run";
  }
}

// Signed in takes both a zero exit code and output that says authenticated. "Not authenticated"
// and "Unauthenticated" contain that word and must not pass, nor may the right words with exit
// code 2. The message is the first four lines, so "five" is gone.
TEST_F(StandIn, Status) {
  struct Case {
    const char* output;
    const char* exit;
    bool signedIn;
    const char* message;
  } cases[] = {
      {"Authenticated as ada@example.org\n", "0", true, "Authenticated as ada@example.org"},
      {"Not authenticated\nRun: bee login\nthree\nfour\nfive\n", "0", false,
       "Not authenticated Run: bee login three four"},
      {"Unauthenticated\n", "0", false, "Unauthenticated"},
      {"authenticated\n", "2", false, "authenticated"},
      {"Signed in\n", "0", false, "Signed in"},
  };
  for (const Case& c : cases) {
    set("BEE_STANDIN_OUTPUT", c.output);
    set("BEE_STANDIN_EXIT", c.exit);
    nlohmann::ordered_json reply = handleBeeStatus(Context::background());
    EXPECT_EQ(reply.dump(),
              nlohmann::ordered_json(
                  {{"installed", true}, {"signedIn", c.signedIn}, {"message", c.message}})
                  .dump())
        << c.output;
  }
  // With the helper gone the reply keeps its shape and only the values change, so a reader of it
  // needs no special case.
  hideHelper();
  EXPECT_EQ(handleBeeStatus(Context::background()).dump(),
            nlohmann::ordered_json(
                {{"installed", false}, {"signedIn", false}, {"message", kNotInstalled}})
                .dump());
}

TEST_F(StandIn, ProxyStartedOnceAndStoppedAtExit) {
  const std::string port = std::to_string(test::unusedPort());
  const std::string address = "http://127.0.0.1:" + port;
  set("BEE_STANDIN_DELAY_MS", "700");
  // Two callers at once: one starts the proxy, the other only waits.
  Error first, second;
  // The 700 ms delay leaves the proxy silent while both calls are under way, which gives the
  // second a chance to start another. The thread writes its result by reference, so it is read
  // only after the join.
  std::thread other([&] { second = ensureBeeProxy(Context::background(), address); });
  first = ensureBeeProxy(Context::background(), address);
  other.join();
  EXPECT_TRUE(first.ok()) << first.text();
  EXPECT_TRUE(second.ok()) << second.text();
  EXPECT_EQ(runs(), std::vector<std::string>{"proxy --port " + port + " --idle-timeout 0"});
  // Answering now, so a later call starts nothing.
  EXPECT_TRUE(ensureBeeProxy(Context::background(), address).ok());
  EXPECT_EQ(runs().size(), 1u);

  stopBeeProxy();
  // Stopping must be complete on return: the port is silent and the process is gone, with no
  // waiting in between.
  EXPECT_FALSE(helperAnswers(Context::background(), {"127.0.0.1", port}));
  EXPECT_FALSE(alive(pids().at(0)));
}

TEST_F(StandIn, AChangedAddressEndsTheOldProxyAndStartsANewOne) {
  const std::string first = std::to_string(test::unusedPort());
  ASSERT_TRUE(ensureBeeProxy(Context::background(), "http://127.0.0.1:" + first).ok());
  // The ports have to differ, or the second call would find the first proxy answering and start
  // nothing.
  std::string second = std::to_string(test::unusedPort());
  while (second == first) second = std::to_string(test::unusedPort());
  ASSERT_TRUE(ensureBeeProxy(Context::background(), "http://127.0.0.1:" + second).ok());
  EXPECT_EQ(runs(), (std::vector<std::string>{"proxy --port " + first + " --idle-timeout 0",
                                              "proxy --port " + second + " --idle-timeout 0"}));
  // One proxy is kept at a time, so the one for the old address ends when the address changes,
  // before any explicit stop.
  EXPECT_FALSE(alive(pids().at(0)));
  EXPECT_FALSE(helperAnswers(Context::background(), {"127.0.0.1", first}));
  stopBeeProxy();
  EXPECT_FALSE(alive(pids().at(1)));
}

TEST_F(StandIn, AProxyStartedElsewhereIsLeftAlone) {
  const std::string port = std::to_string(test::unusedPort());
  // Started behind the back of ensureBeeProxy, which therefore does not own it. It inherits the
  // environment and so writes to the same log, which is why one run is expected below.
  Result<Process> theirs = Process::start(Command(
      std::string(BEE_STANDIN_DIR) + "/bee", {"proxy", "--port", port, "--idle-timeout", "0"}));
  ASSERT_TRUE(theirs.ok());
  HelperAddress address{"127.0.0.1", port};
  // Allows up to 5 s for the proxy to answer. If it were still silent, the call below would try to
  // start a second one.
  for (int i = 0; i < 100 && !helperAnswers(Context::background(), address); ++i)
    std::this_thread::sleep_for(50ms);

  // Another spelling of the same place, with a name for the host and a closing slash, must still
  // find the running proxy.
  EXPECT_TRUE(ensureBeeProxy(Context::background(), "http://localhost:" + port + "/").ok());
  EXPECT_EQ(runs().size(), 1u);  // theirs only
  stopBeeProxy();
  EXPECT_TRUE(helperAnswers(Context::background(), address));
  // Nothing else will end this process, so the test does it, and the wait reaps it.
  theirs->kill();
  theirs->wait();
}

TEST_F(StandIn, ProxyThatNeverAnswers) {
  // Each pause lasts a little, so that the stand-in has logged its start
  // before the proxy that never answers is ended.
  struct SlowClock : FakeClock {
    // Sleeps 10 ms for real but hands the asked-for duration on to be recorded, so a full wait
    // takes about a third of a second.
    Error sleep(const Context& ctx, Duration d) override {
      std::this_thread::sleep_for(10ms);
      return FakeClock::sleep(ctx, d);
    }
  } slow;
  // Without a port nothing can be probed: the full wait, in 400 ms steps.
  EXPECT_EQ(errMessage(ensureBeeProxy(Context::background(), "http://127.0.0.1", slow)),
            kDidntStart);
  waitFor([&] { return !pids().empty(); });
  EXPECT_EQ(runs(), std::vector<std::string>{"proxy --idle-timeout 0"});
  std::vector<Clock::Duration> pauses = slow.pauses();
  // 30 steps of 400 ms make a full wait of 12 s.
  EXPECT_EQ(pauses.size(), 30u);
  for (Clock::Duration d : pauses) EXPECT_EQ(d, Clock::Duration(400ms));
  // The proxy that never answered is ended and forgotten: the next call
  // starts a fresh one rather than wait on it again.
  EXPECT_FALSE(alive(pids().at(0)));
  set("BEE_STANDIN_SERVE", "never");
  const std::string silent = "http://127.0.0.1:" + std::to_string(test::unusedPort());
  // These are the totals of logged starts after each call: one from the call above, then one more
  // each time. A total that stayed the same would mean the silent proxy had been kept.
  for (std::size_t started : {2u, 3u}) {
    EXPECT_EQ(errMessage(ensureBeeProxy(Context::background(), silent, slow)), kDidntStart);
    waitFor([&] { return pids().size() == started; });
    ASSERT_EQ(pids().size(), started);
    EXPECT_FALSE(alive(pids().back()));
  }
  set("BEE_STANDIN_SERVE", "");
  stopBeeProxy();

  // A helper that ends at once is started again by the next call.
  set("BEE_STANDIN_EXIT", "3");
  const std::string address = "http://127.0.0.1:" + std::to_string(test::unusedPort());
  EXPECT_EQ(errMessage(ensureBeeProxy(Context::background(), address, slow)), kDidntStart);
  // The fourth start overall. Waiting until it has ended makes sure the next call meets a dead
  // helper and not one about to exit.
  waitFor([&] { return pids().size() == 4 && !alive(pids()[3]); });
  EXPECT_EQ(errMessage(ensureBeeProxy(Context::background(), address, slow)), kDidntStart);
  waitFor([&] { return pids().size() == 5 && !alive(pids()[4]); });
  EXPECT_EQ(runs().size(), 5u);

  // A proxy that answers with something other than JSON still answers.
  set("BEE_STANDIN_EXIT", "0");
  set("BEE_STANDIN_SERVE", "garbage");
  // No clock is passed here, so this call does not run on the shortened pauses that the failing
  // ones above used.
  EXPECT_TRUE(ensureBeeProxy(Context::background(), address).ok());
}

TEST_F(StandIn, StopCutsTheWaitShortAndTheProxyLivesOn) {
  set("BEE_STANDIN_SERVE", "never");
  Context ctx = Context::background().withCancel();
  // Cancels after 300 ms, while the call is still waiting for a proxy that stays silent.
  std::thread stopper([ctx] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  Error err = ensureBeeProxy(ctx, "http://127.0.0.1:" + std::to_string(test::unusedPort()));
  stopper.join();
  EXPECT_TRUE(err.is(Error::Kind::kCancelled)) << err.text();
  waitFor([&] { return !pids().empty(); });
  ASSERT_EQ(pids().size(), 1u);
  // Cancelling ends the caller's wait, not the proxy, unlike a wait that runs out, which ends
  // both. The proxy remains owned, so the stop below can still end it.
  EXPECT_TRUE(alive(pids()[0]));
  stopBeeProxy();
  EXPECT_FALSE(alive(pids()[0]));
}

TEST_F(StandIn, MissingHelperStartsNothing) {
  hideHelper();
  // The port has to be unused: a proxy that already answers makes the call succeed without looking
  // for the helper.
  EXPECT_EQ(errMessage(ensureBeeProxy(Context::background(),
                                      "http://127.0.0.1:" + std::to_string(test::unusedPort()))),
            kNotInstalled);
}

#endif  // BEE_STANDIN_DIR

}  // namespace
}  // namespace murmuro
