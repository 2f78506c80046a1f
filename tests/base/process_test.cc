// Child processes through a helper program that reports what it received
// (on Windows this checks the command-line quoting for real).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/process.h"

namespace murmuro {
namespace {

// A backslash is doubled only where a quote follows it, so C:\dir\file stays as it is. In the
// sixth case two backslashes stand before a quote: they become four, and a fifth escapes the quote
// itself. The trailing backslash in the fifth case is doubled because the closing quote comes
// right after it.
TEST(WindowsCommandLine, QuotesOnlyWhatTheRuntimeWouldSplit) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"plain", "C:\\dir\\file"}, "plain C:\\dir\\file"},
      {{""}, "\"\""},
      {{"with blank"}, "\"with blank\""},
      {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
      {{"ends in\\"}, "\"ends in\\\\\""},
      {{"a\\\\\"b c"}, "\"a\\\\\\\\\\\"b c\""},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsCommandLine(c.args), c.line) << "line: " << c.line;
}

Command helper(std::vector<std::string> args) { return Command(CHILD_HELPER, std::move(args)); }

TEST(Process, ArgumentsReachTheChildUnchanged) {
  std::vector<std::string> tricky = {"",
                                     "two words",
                                     "say \"hi\"",
                                     "ends in\\",
                                     "a\\\\\"b",
                                     "tab\there",
                                     "%PATH%",
                                     "$HOME",
                                     ";&|<>^",
                                     "\xC3\xBC\xC3\xB1\xC3\xAF "
                                     "\xF0\x9F\x98\x80"};
  // The leading "args" picks the helper's mode and is not echoed, so the expected output is built
  // from the tricky arguments alone.
  std::vector<std::string> args{"args"};
  args.insert(args.end(), tricky.begin(), tricky.end());
  Result<Captured> r = runCapture(Context::background(), helper(args));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->exitCode, 0);
  std::string expected;
  // With one line per argument, the empty first one must show as a blank line; an argument
  // dropped, split or joined on the way changes the output.
  for (const std::string& a : tricky) expected += a + "\n";
  EXPECT_EQ(r->output, expected);
}

TEST(Process, ExtraEnvironmentAddsAndReplaces) {
  const std::string folder = "C:\\My \"Folder\" \xC3\xA9";
  for (std::string name : {"MU_START", "PATH"}) {  // PATH is always set already
    Command cmd = helper({"env", name});
    cmd.extraEnv = {name + "=" + folder};
    Result<Captured> r = runCapture(Context::background(), cmd);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The env mode writes the value without a newline, so the comparison is exact.
    EXPECT_EQ(r->output, folder) << name;
  }
}

TEST(Process, CapturesStreamsExitCodeAndCap) {
  Result<Captured> separate = runCapture(Context::background(), helper({"both"}));
  ASSERT_TRUE(separate.ok());
  EXPECT_EQ(separate->output, "out\n");

  Result<Captured> merged =
      runCapture(Context::background(), helper({"both"}), {.mergeStderr = true});
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(merged->output, "out\nerr\n");

  // Output past the cap is drained, so the child ends normally.
  Result<Captured> capped =
      runCapture(Context::background(), helper({"spew", "1000000"}), {.maxBytes = 1000});
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->exitCode, 0);
  EXPECT_EQ(capped->output, std::string(1000, 'x'));

  // A child that ends with a non-zero code is still an ok result; the code is found in exitCode.
  Result<Captured> failed = runCapture(Context::background(), helper({"exit", "3"}));
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->exitCode, 3);
}

TEST(Process, MissingProgramIsAnError) {
  EXPECT_FALSE(runCapture(Context::background(), Command("no-such-program-murmuro", {})).ok());
  EXPECT_FALSE(startDetached(Command("no-such-program-murmuro", {})).ok());
  EXPECT_FALSE(Process::start(Command("no-such-program-murmuro", {})).ok());
  EXPECT_EQ(findExecutable("no-such-program-murmuro"), "");
}

TEST(Process, EndedContextKillsTheChild) {
  Context cancelled = Context::background().withCancel();
  // runCapture blocks this thread until the child ends, so the cancel has to come from another
  // one.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled.cancel();
  });
  Result<Captured> r = runCapture(cancelled, helper({"sleep"}));
  // Joined before any ASSERT, which returns from the test on failure: destroying a thread that is
  // still joinable would terminate the program.
  stopper.join();
  ASSERT_TRUE(r.ok()) << r.error().text();
  // A child that had started before the context ended gives an ok result, with the reason in
  // ended.
  EXPECT_TRUE(r->ended.is(Error::Kind::kCancelled));

  Context timed = Context::background().withTimeout(std::chrono::milliseconds(200));
  Result<Captured> late = runCapture(timed, helper({"sleep"}));
  ASSERT_TRUE(late.ok()) << late.error().text();
  EXPECT_TRUE(late->ended.is(Error::Kind::kDeadline));

  // With a context that is already cancelled the call itself fails, so the reason is in error()
  // instead of ended.
  EXPECT_TRUE(runCapture(cancelled, helper({"args"})).error().is(Error::Kind::kCancelled));
}

TEST(Process, HandleKillsAndWaits) {
  Result<Process> p = Process::start(helper({"sleep"}));
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE(p->running());
  p->kill();
  // The helper would sleep for a minute and then end by itself, so the non-zero code shows that
  // the kill ended it.
  EXPECT_NE(p->wait(), 0);
  EXPECT_FALSE(p->running());

  Result<Process> quick = Process::start(helper({"exit", "7"}));
  ASSERT_TRUE(quick.ok());
  // The child belongs to the handle moved to, which must still be able to wait for it and get its
  // exit code.
  Process moved = std::move(*quick);
  EXPECT_EQ(moved.wait(), 7);
}

}  // namespace
}  // namespace murmuro
