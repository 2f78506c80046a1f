// The shell's pure parts (host check, token comparison, JSON replies, the
// command line, request bodies), the main loop's idle rule on a fake clock,
// and the server in-process over loopback sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio.hpp>

#include "base/build_config.h"
#include "base/json_text.h"
#include "shell/command_line.h"
#include "shell/fetch_job.h"
#include "shell/main_loop.h"
#include "shell/routes.h"
#include "shell/server.h"
#include "tests/support/fake_clock.h"

namespace murmuro {
namespace {

using namespace std::chrono_literals;

TEST(HostCheck, OnlyExactLoopbackNames) {
  struct Case {
    const char* host;
    bool allowed;
  } cases[] = {
      {"localhost", true},
      {"localhost:80", true},
      {"127.0.0.1", true},
      {"127.0.0.1:80", true},
      {"localhost:", true},
      {"[127.0.0.1]:80", true},
      {"LOCALHOST", false},
      {"localhost.", false},
      {"localhost.:80", false},
      {"[::1]:80", false},
      {"[::1]", false},
      {"::1", false},
      {"127.0.0.2", false},
      {"example.com", false},
      {"", false},
      {"localhost:80:80", false},
      {"[localhost]", false},
      {"127.0.0.1.evil.example", false},
      {"evil.example:127.0.0.1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(hostAllowed(c.host), c.allowed) << "host: " << c.host;
}

TEST(Guard, ConstantTimeEqual) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("abc", "xbc"));
  EXPECT_FALSE(constantTimeEqual("abc", "ab"));
  EXPECT_FALSE(constantTimeEqual("", "a"));
  // The explicit length 3 keeps the bytes after the NUL. A comparison that stopped at the NUL
  // would see "a" twice and call them equal.
  EXPECT_FALSE(constantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(WriteJSON, CompactEscapedWithLineFeed) {
  nlohmann::json map = {
      {"running", false}, {"items", nlohmann::json::array()}, {"problems", nullptr}};
  ApiReply reply = ApiReply(map);
  // The blank before "bad" also ends the hex escape, which would otherwise take b, a and d as more
  // digits. The lone \xFF is not valid UTF-8 and must come out as U+FFFD, the bytes EF BF BD,
  // instead of making the reply fail.
  reply["title"] = "<b>Tom & Jerry</b>\xE2\x80\xA8\xE2\x80\xA9 bad\xFF";
  HttpResponse r = writeJSON(reply);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(
      r.body,
      "{\"items\":[],\"problems\":null,\"running\":false,"
      "\"title\":\"\\u003cb\\u003eTom \\u0026 Jerry\\u003c/b\\u003e\\u2028\\u2029 bad\xEF\xBF\xBD\"}\n");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The headers are compared as an ordered list, so a change in their order fails here as well.
  EXPECT_EQ(r.headers, (Headers{{"Content-Type", "application/json; charset=utf-8"},
                                {"Cache-Control", "no-store"}}));
}

// A value cut short, as in {"a":, counts as unreadable, while a complete one is kept whatever
// follows it. The last two rows bracket the nesting limit: 500 open brackets are read and 600 are
// refused, so deep input cannot drive the parser without bound.
TEST(FirstJSONValue, IgnoresWhatFollowsTheFirstValue) {
  struct Case {
    std::string body;
    std::string value;  // "" when nothing readable
  } cases[] = {
      {"{}", "{}"},
      {"{\"a\":1} trailing garbage", "{\"a\":1}"},
      {"{\"a\":1}{\"b\":2}", "{\"a\":1}"},
      {"  [1,2]\n", "[1,2]"},
      {"\"text\"x", "\"text\""},
      {"", ""},
      {"   ", ""},
      {"{\"a\":", ""},
      {"not json", ""},
      {std::string(600, '[') + std::string(600, ']'), ""},
      {std::string(500, '[') + std::string(500, ']'),
       std::string(500, '[') + std::string(500, ']')},
  };
  for (const Case& c : cases) {
    nlohmann::json v = firstJSONValue(c.body);
    // A discarded value is shown as "", which cannot be confused with a JSON empty string, since
    // that one dumps with its two quotes.
    EXPECT_EQ(v.is_discarded() ? "" : v.dump(), c.value) << "body: " << c.body.substr(0, 40);
  }
}

// One dash or two mean the same and three are refused. A value flag takes the next argument even
// if it starts with a dash, so "-port -1" gives -1. Parsing stops at the first plain word or at
// "--", which is why "-bogus" passes unnoticed after either. A number too big for an int is
// refused like any other bad one.
TEST(CommandLine, FlagsTable) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;  // -1: runs
    bool noWindow;
    int port;
    std::string config;
  } cases[] = {
      {{}, -1, false, 0, ""},
      {{"-no-window"}, -1, true, 0, ""},
      {{"--no-window"}, -1, true, 0, ""},
      {{"-no-window=true"}, -1, true, 0, ""},
      {{"-no-window=false"}, -1, false, 0, ""},
      {{"-no-window=yes"}, 2, false, 0, ""},
      {{"-port", "8080"}, -1, false, 8080, ""},
      {{"--port=8080"}, -1, false, 8080, ""},
      {{"-port", "-1"}, -1, false, -1, ""},
      {{"-port", "80x"}, 2, false, 0, ""},
      {{"-port="}, 2, false, 0, ""},
      {{"-port"}, 2, false, 0, ""},
      {{"-port", "99999999999"}, 2, false, 0, ""},
      {{"-config", "/tmp/my settings.json"}, -1, false, 0, "/tmp/my settings.json"},
      {{"--config=a=b"}, -1, false, 0, "a=b"},
      {{"-config="}, -1, false, 0, ""},
      {{"-no-window", "rest", "-bogus"}, -1, true, 0, ""},
      {{"--", "-bogus"}, -1, false, 0, ""},
      {{"-bogus"}, 2, false, 0, ""},
      {{"---port=1"}, 2, false, 0, ""},
      {{"-h"}, 0, false, 0, ""},
      {{"--help"}, 0, false, 0, ""},
      {{"-port", "1", "-h"}, 0, false, 1, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    ParsedCommandLine p = parseCommandLine(c.args);
    // The exit code is looked at only when the parser asks to exit; -1 stands for a command line
    // that lets the program run.
    EXPECT_EQ(p.exit ? p.exitCode : -1, c.exitCode) << shown;
    if (p.exit) {
      EXPECT_NE(p.message.find(usageText()), std::string::npos) << shown;
      // Rows that exit end here, so their flag columns are not compared and only fill the table.
      continue;
    }
    EXPECT_EQ(p.flags.noWindow, c.noWindow) << shown;
    EXPECT_EQ(p.flags.port, c.port) << shown;
    EXPECT_EQ(p.flags.config, c.config) << shown;
  }
  // Calling rfind with position 0 can match only at the very start, so a result of 0 means "begins
  // with". The tests below use the same form for messages and HTTP status lines.
  EXPECT_EQ(
      parseCommandLine({"-bogus"}).message.rfind("flag provided but not defined: -bogus\n", 0), 0u);
}

// A list flag given twice adds to the first list instead of replacing it: "md,json" and later
// "MD,pdf" give md, json, pdf in the order first seen. Blanks around a name and empty items are
// dropped, and a service gets its own spelling, so "fieldy" becomes "Fieldy".
TEST(CommandLine, ExportFlagsOverrideOrAreRefused) {
  ParsedCommandLine p =
      parseCommandLine({"export", "--days=3", "-sources", " Bee, ,fieldy,BEE ", "-formats=md,json",
                        "-layout", "daily", "-folder", "~/Notes", "-only-new",
                        "-front-matter=false", "-config", "s.json", "-formats", "MD,pdf"});
  ASSERT_FALSE(p.exit) << p.message;
  const ExportFlags& e = p.flags.exportFlags;
  EXPECT_TRUE(p.flags.exportCommand);
  EXPECT_EQ(e.days, 3);
  // Repeated names, in any letter case and from repeated flags, count once.
  EXPECT_EQ(e.sources, (std::vector<std::string>{"Bee", "Fieldy"}));
  EXPECT_EQ(e.formats, (std::vector<std::string>{"md", "json", "pdf"}));
  EXPECT_EQ(e.layout, "daily");
  EXPECT_EQ(e.folder, "~/Notes");
  EXPECT_TRUE(e.onlyNew);
  EXPECT_EQ(e.frontMatter, std::optional<bool>(false));  // overrides a saved "on"
  EXPECT_EQ(p.flags.config, "s.json");
  // Three states have to stay apart: no flag leaves the optional empty, the bare flag means true,
  // and "=false" is an explicit false.
  EXPECT_EQ(parseCommandLine({"export"}).flags.exportFlags.frontMatter, std::nullopt);
  EXPECT_EQ(parseCommandLine({"export", "-front-matter"}).flags.exportFlags.frontMatter, true);
  EXPECT_EQ(parseCommandLine({"export", "-range", "last-month"}).flags.exportFlags.range,
            "last-month");

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;  // the start of the message
  };
  // Exit code 0 is for help and version, 2 for a refusal. A shell splits "md, pdf" into two
  // arguments, so the second arrives as a stray word and gets the hint about blanks. Dates are
  // refused for their form (2025-3-3), for a day that does not exist (2025-02-30) and for their
  // order. Only one way of choosing the period may be used at a time.
  const Case cases[] = {
      {{"export", "-h"}, 0, "Usage of murmuro export"},
      {{"export", "--help"}, 0, "Usage of murmuro export"},
      {{"export", "--version"}, 0, "Murmuro "},
      {{"export", "-port", "1"}, 2, "flag provided but not defined: -port"},
      {{"export", "-days", "x"}, 2, "-days: expected a number of days from 1 up, got x"},
      {{"export", "-days", "-1"}, 2, "-days: expected a number of days from 1 up, got -1"},
      {{"export", "-days", "0"}, 2, "-days: expected a number"},
      {{"export", "-days", "1", "stray"}, 2, "unexpected argument \"stray\""},
      {{"export", "-formats", "md,", "pdf", "-days", "1"},
       2,
       "unexpected argument \"pdf\" (a list takes no blank after its commas)"},
      {{"export", "--", "-days", "1"}, 2, "unexpected argument \"-days\" after --"},
      {{"export", "-from", "2025-3-3", "-to", "2025-03-04"},
       2,
       "-from: expected YYYY-MM-DD, got 2025-3-3"},
      {{"export", "-from", "2025-02-30", "-to", "2025-03-04"}, 2, "-from: expected YYYY-MM-DD"},
      {{"export", "-from", "2025-03-04", "-to", "2025-03-01"}, 2, "-to 2025-03-01 is before"},
      {{"export", "-to", "2025-03-04"}, 2, "-from and -to go together"},
      {{"export", "-layout", "all"}, 2, "-layout: expected combined, separate or daily, got all"},
      {{"export", "-range", "fortnight"}, 2, "-range: expected today, yesterday, "},
      {{"export", "-formats", "md,odt"}, 2, "-formats: unknown file type \"odt\" (use md, docx"},
      {{"export", "-sources", "Nope"}, 2, "-sources: unknown service \"Nope\" (use Fieldy"},
      {{"export", "-front-matter=maybe"}, 2, "-front-matter: expected true or false"},
      {{"export", "-since-last", "-from", "2025-03-01", "-to", "2025-03-02"}, 2, "use only one of"},
      {{"export", "-days", "2", "-range", "today"}, 2, "use only one of"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    ParsedCommandLine r = parseCommandLine(c.args);
    EXPECT_TRUE(r.exit) << shown;
    EXPECT_EQ(r.exitCode, c.exitCode) << shown;
    EXPECT_EQ(r.message.rfind(c.says, 0), 0u) << shown << "\n" << r.message;
    // Only refusals have to carry the export usage text; for the rows that exit with 0 the start
    // of the message is enough.
    if (c.exitCode == 2) {
      EXPECT_NE(r.message.find(exportUsageText()), std::string::npos) << shown;
    }
  }
  EXPECT_EQ(parseCommandLine({"--version"}).message, versionLine() + "\n");
  EXPECT_EQ(parseCommandLine({"-version"}).exitCode, 0);
}

TEST(CommandLine, UsageNamesEveryFlag) {
  std::string usage = usageText();
  EXPECT_EQ(usage.rfind(std::string("Murmuro ") + kVersion + "\n", 0), 0u);
  for (const char* text : {"don't open a window (for testing)",
                           "port to listen on (0 picks a free one)", "settings file (default: "}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

using test::FakeClock;

// Returns a store of default settings under a placeholder path. The caller owns it and hands it to
// an App, so no two tests share settings.
std::unique_ptr<SettingsStore> memoryStore() {
  return std::make_unique<SettingsStore>(std::filesystem::path("unused-settings.json"), Settings{});
}

// The loop looks at the clock every 15 s, so the end falls on a multiple of 15. With a ping at the
// start, the 16th tick is exactly 240 s later and does not count as more; the 17th, at 255 s,
// does. With a ping at 100 s the limit passes at 340 s, and the next tick is at 345 s.
TEST(MainLoop, IdleRuleEndsOnlyAfterMoreThan240Seconds) {
  struct Case {
    Clock::Duration pingBeforeStart;
    Clock::Duration endsAfter;
  } cases[] = {
      {0s, 255s},     // 240 s at the 16th tick is not enough
      {1ns, 240s},    // just over 240 s at the 16th tick
      {-100s, 345s},  // a call after start moves the end
  };
  for (const Case& c : cases) {
    FakeClock clock;
    App app("t", memoryStore(), clock);
    Clock::TimePoint start = clock.now();
    // A negative pingBeforeStart puts the ping after the start, ahead of the fake clock.
    app.setLastPing(start - c.pingBeforeStart);
    EXPECT_EQ(runMainLoop(app, /*noWindow=*/false), LoopEnd::kIdle);
    EXPECT_EQ(clock.now() - start, c.endsAfter) << "ping " << c.pingBeforeStart.count();
  }
}

TEST(MainLoop, PingsKeepItAliveAndNoWindowNeverIdles) {
  FakeClock clock;
  App app("t", memoryStore(), clock);
  clock.setOnSleep([&] {
    // The count already includes the current pause, so the last ping falls at the 39th, 585 s
    // after the start. The idle rule then needs another 255 s, which gives the sum expected below.
    if (static_cast<int>(clock.pauses().size()) < 40) app.setLastPing(clock.now());
  });
  Clock::TimePoint start = clock.now();
  EXPECT_EQ(runMainLoop(app, false), LoopEnd::kIdle);
  EXPECT_EQ(clock.now() - start, 39 * 15s + 255s);

  FakeClock quiet;
  App headless("t", memoryStore(), quiet);
  quiet.setOnSleep([&] {
    // Nothing pings here, and 1000 pauses are far more than the 17 that end an idle loop with a
    // window. The cancel must be noticed before another pause begins, or the count below would be
    // 1001.
    if (static_cast<int>(quiet.pauses().size()) == 1000) headless.quit.cancel();
  });
  EXPECT_EQ(runMainLoop(headless, /*noWindow=*/true), LoopEnd::kQuit);
  EXPECT_EQ(static_cast<int>(quiet.pauses().size()), 1000);
}

// The end of a job does not start the idle time afresh. The last ping is long past by the 100th
// tick, so the loop ends on that very tick, at 1500 s, and not 255 s later.
TEST(MainLoop, RunningJobHoldsOffTheIdleExitUntilItEnds) {
  FakeClock clock;
  App app("t", memoryStore(), clock);
  app.replaceJob(
      std::make_shared<FetchJob>(Context::background().withCancel()));  // never ends by itself
  clock.setOnSleep([&] {
    if (static_cast<int>(clock.pauses().size()) != 100) return;
    // At the 100th tick a job with nothing to fetch runs to its end.
    auto job = std::make_shared<FetchJob>(Context::background().withCancel());
    app.replaceJob(job);
    // An empty source list gives the job nothing to fetch. It is waited for in real time inside
    // the hook, while the fake clock stands still, so that the loop finds it ended when this pause
    // returns.
    startFetchJob(app, job, {}, Timestamp{}, Timestamp{});
    while (job->running()) std::this_thread::sleep_for(1ms);
  });
  Clock::TimePoint start = clock.now();
  EXPECT_EQ(runMainLoop(app, false), LoopEnd::kIdle);
  EXPECT_EQ(clock.now() - start, 100 * 15s);
}

TEST(MainLoop, RunningExportHoldsOffTheIdleExitAndTheEndWaitsForIt) {
  FakeClock clock;
  App app("t", memoryStore(), clock);
  // The export counts as running for as long as this object lives. The optional lets the hook end
  // it at a chosen tick by destroying it.
  std::optional<App::RunningExport> running(std::in_place, app);
  clock.setOnSleep([&] {
    if (static_cast<int>(clock.pauses().size()) == 100) running.reset();
  });
  Clock::TimePoint start = clock.now();
  EXPECT_EQ(runMainLoop(app, false), LoopEnd::kIdle);
  EXPECT_EQ(clock.now() - start, 100 * 15s);

  std::optional<App::RunningExport> first(std::in_place, app);
  std::optional<App::RunningExport> second(std::in_place, app);
  // Both exports are still held, so the wait must run out and report false.
  EXPECT_FALSE(app.waitForExports(10ms));
  std::atomic<int> ended = 0;
  std::thread ender([&] {
    for (auto* running : {&second, &first}) {
      std::this_thread::sleep_for(20ms);
      // Counted before the reset on purpose: once the wait returns, both increments have surely
      // happened. In the other order the waiter could wake and read 1 although both exports were
      // over.
      ++ended;
      running->reset();
    }
  });
  // The hour is only an upper bound. The wait should return when the second of the two exports
  // ends, about 40 ms in; returning after the first would leave the count at 1.
  EXPECT_TRUE(app.waitForExports(1h));
  EXPECT_EQ(ended, 2) << "returned while an export was still running";
  ender.join();
  EXPECT_TRUE(app.waitForExports(0s));
}

// On the real clock with an hour as the interval, the loop can end promptly only if quitting wakes
// it from its pause. The quit may also come before the loop has started, and the result must be
// the same.
TEST(MainLoop, QuitEndsTheLoopAtOnce) {
  App app("t", memoryStore(), realClock());
  std::thread quitter([&] { handleQuit(app, ApiRequest{}); });
  EXPECT_EQ(runMainLoop(app, false, 1h), LoopEnd::kQuit);
  quitter.join();
}

// The real server with the real routes on a loopback port.
class ServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free one, so parallel runs do not collide. The socket listens
  // before the thread starts, so a client may connect as soon as this returns, even if serve has
  // not run yet.
  void start(HttpHandler handler, Server::Timeouts timeouts = {.header = 2s, .write = 60s}) {
    Result<std::unique_ptr<Server>> s = Server::listen(0);
    ASSERT_TRUE(s.ok()) << s.error().text();
    server_ = std::move(*s);
    serving_ =
        std::thread([this, h = std::move(handler), timeouts] { server_->serve(h, timeouts); });
  }
  // Closing comes first because it makes serve return; joining first would wait for ever. The two
  // checks cover a start that failed and tests that have already closed and joined by themselves.
  void TearDown() override {
    if (server_) server_->close();
    if (serving_.joinable()) serving_.join();
  }

  // Sends `request` and reads until the server closes the connection.
  std::string exchange(const std::string& request) {
    // Since the reply ends only when the server closes, most requests sent through here carry
    // "Connection: close".
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket sock(ioc);
    sock.connect(
        {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server_->port())});
    boost::asio::write(sock, boost::asio::buffer(request));
    std::string reply;
    boost::system::error_code ec;
    char buf[4096];
    // Goes on while bytes arrive or no error is set, so bytes delivered together with an error are
    // still kept. A reset ends the loop just as an orderly close does, and the caller gets what
    // had arrived.
    for (std::size_t n; (n = sock.read_some(boost::asio::buffer(buf), ec)) > 0 || !ec;)
      reply.append(buf, n);
    return reply;
  }

  // The serving thread uses this through the fixture, so it must be replaced or destroyed only
  // after that thread has been joined.
  std::unique_ptr<Server> server_;
  std::thread serving_;
};

TEST_F(ServerTest, RoutesHostCheckGuardAndPage) {
  FakeClock clock;
  App app(std::string(48, 'a'), memoryStore(), clock);
  start(routes(app));
  std::string token = "X-App-Token: " + app.token + "\r\n";
  // The headers argument is either empty or whole lines that each end in CRLF, because it is
  // pasted in before Content-Length. The length 2 matches the body "{}".
  auto post = [&](const std::string& path, const std::string& headers) {
    return exchange("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    headers + "Content-Length: 2\r\n\r\n{}");
  };

  std::string page = exchange("GET / HTTP/1.1\r\nHost: localhost:1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("Cache-Control: no-store"), std::string::npos);
  EXPECT_NE(page.find("X-Frame-Options: DENY"), std::string::npos);
  EXPECT_EQ(page.find("{{VERSION}}"), std::string::npos);

  // HEAD: the page's length and no body, and the connection stays usable.
  std::string head = exchange(
      "HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n"
      "GET /x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  // The 404 text holds no "<" either, so one found here could only come from a page body sent in
  // answer to HEAD.
  EXPECT_EQ(head.find("<"), std::string::npos) << head;
  EXPECT_NE(head.find("HTTP/1.1 404"), std::string::npos) << head;

  std::string foreign = exchange("GET / HTTP/1.1\r\nHost: LOCALHOST\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(foreign.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << foreign;
  // The host check answers before the common page headers are added. The 404 at the end of this
  // test does carry them, which shows the order of the layers.
  EXPECT_EQ(foreign.find("X-Frame-Options"), std::string::npos);
  EXPECT_EQ(foreign.substr(foreign.size() - 10), "Forbidden\n");

  // An absolute address names the host itself.
  std::string absolute =
      exchange("GET http://evil.example/ HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(absolute.rfind("HTTP/1.1 403", 0), 0u) << absolute;

  Clock::TimePoint before = app.lastPing();
  // Moves the fake clock off the last ping, so that a refused call that still recorded a ping
  // would show in the comparison below.
  ASSERT_TRUE(clock.sleep(Context::background(), 5s).ok());
  // A wrong token of the right length, one that is too short, and none at all.
  for (std::string bad : {"X-App-Token: " + std::string(48, 'b') + "\r\n",
                          std::string("X-App-Token: aaa\r\n"), std::string()}) {
    std::string r = post("/api/ping", bad);
    EXPECT_EQ(r.rfind("HTTP/1.1 403", 0), 0u) << r;
    EXPECT_NE(r.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  }
  // The token is right here, so the refusal comes from the method alone. The extra CRLF ends the
  // header block.
  std::string get = exchange("GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                             token + "\r\n");
  EXPECT_EQ(get.rfind("HTTP/1.1 403", 0), 0u) << get;
  EXPECT_EQ(app.lastPing(), before);

  // The header name is in lower case and the path has a query; neither may matter.
  std::string ok = post("/api/ping?x=1", "x-app-token: " + app.token + "\r\n");
  EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << ok;
  EXPECT_EQ(ok.substr(ok.size() - 12), "{\"ok\":true}\n");
  EXPECT_EQ(app.lastPing(), clock.now());

  // No token is sent, yet the answer is 404 and not 403: an unknown path is settled before the
  // token is asked for.
  std::string missing = post("/api/nothing", "");
  EXPECT_EQ(missing.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << missing;
  EXPECT_EQ(missing.substr(missing.size() - 19), "404 page not found\n");
  EXPECT_NE(missing.find("X-Frame-Options: DENY"), std::string::npos);
}

TEST_F(ServerTest, BodyLimitFailsTheReadAndClosesTheConnection) {
  start([](HttpRequest& req) {
    // The limit is 10 bytes: "hello" has 5 and is read, "hello world" has 11 and fails. What is
    // left of a refused body could be taken for the next request, so the connection has to close
    // and /c is never answered.
    Result<std::string> body = req.readBody(10);
    HttpResponse r;
    r.body = body.ok() ? "read " + *body : "failed";
    return r;
  });
  // Keep-alive: two requests on one connection, then one that is too big.
  std::string r = exchange(
      "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
      "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\nhello world"
      "POST /c HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nno");
  EXPECT_NE(r.find("read hello"), std::string::npos) << r;
  EXPECT_NE(r.find("failed"), std::string::npos) << r;
  EXPECT_EQ(r.find("read no"), std::string::npos) << r;
  EXPECT_NE(r.find("Connection: close"), std::string::npos) << r;

  // A chunked body names no total length in advance, so the limit has to be found while reading: 6
  // bytes fit, and the next 5 make 11.
  std::string chunked = exchange(
      "POST /d HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
      "6\r\nhello \r\n5\r\nworld\r\n0\r\n\r\n");
  EXPECT_NE(chunked.find("failed"), std::string::npos) << chunked;
}

TEST_F(ServerTest, BadBytesGet400AndOthersAreStillServed) {
  start([](HttpRequest&) { return HttpResponse{200, {}, "fine"}; });
  EXPECT_EQ(exchange("\x16\x03\x01\x02\x00 not http at all\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
  // The value alone is as long as the header limit, so the request line and the header names push
  // the block over it.
  std::string huge =
      "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(Server::kMaxHeaderBytes, 'a') +
      "\r\n\r\n";
  EXPECT_EQ(exchange(huge).rfind("HTTP/1.1 431", 0), 0u);

  // A client that sends half a header holds only its own connection.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket slow(ioc);
  slow.connect(
      {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server_->port())});
  boost::asio::write(slow, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHo")));
  std::string r = exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(r.find("fine"), std::string::npos);
}

// A client that does not take its reply loses it at the write limit. This
// one reads nothing for ten times the limit, then only a little at a time,
// so that taking the whole reply would last far longer than the limit.
TEST_F(ServerTest, ReplyNotTakenWithinTheWriteLimitEndsItsConnection) {
  // The reply is 16 MiB, meant to be more than the socket buffers take in, so that the server's
  // write really has to wait. At 4096 bytes per 2 ms the client needs over 8 s for all of it,
  // against a limit of 100 ms.
  constexpr std::size_t kReplyBytes = 16 << 20, kEnough = 8 << 20;
  const std::shared_ptr<const SharedBody> reply = wholeBody(std::string(kReplyBytes, 'x'));
  start(
      [reply](HttpRequest&) {
        HttpResponse r;
        r.sharedBody = reply;
        return r;
      },
      {.header = 2s, .write = 100ms});
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket client(ioc);
  // Opened by hand because the small receive buffer must be set before connecting to limit the
  // window offered to the server.
  client.open(boost::asio::ip::tcp::v4());
  client.set_option(boost::asio::socket_base::receive_buffer_size(4096));
  client.connect(
      {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server_->port())});
  boost::asio::write(client, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::this_thread::sleep_for(1s);
  std::size_t got = 0;
  boost::system::error_code ended;
  char buf[4096];
  // Bytes already under way can still arrive after the server gives up, so some progress is
  // expected. Reaching 8 MiB, half the reply, means that the connection was never cut.
  while (got < kEnough && !ended) {
    got += client.read_some(boost::asio::buffer(buf), ended);
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(ended) << "the client took " << got << " bytes and the connection is still open";
}

TEST_F(ServerTest, RequestContextEndsWhenTheClientLeaves) {
  // Carries the context's error from the handler's thread to the test. It can be set only once, so
  // this handler must serve a single request.
  std::promise<Error> seen;
  start([&](HttpRequest& req) {
    Context ctx = req.context();
    ctx.wait();  // a long handler: ends only with its context
    seen.set_value(ctx.err());
    return HttpResponse{};
  });
  {
    // The inner block exists so that its end destroys the socket, which closes the connection
    // while the handler is still waiting.
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket client(ioc);
    client.connect(
        {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(server_->port())});
    boost::asio::write(client,
                       boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  }  // the client goes away without waiting for the reply
  EXPECT_TRUE(seen.get_future().get().is(Error::Kind::kCancelled));

  // A pipelined request is news, not a departure: both get their replies.
  std::atomic<int> calls{0};
  // The first server must be closed and its thread joined before start is called again: assigning
  // to a thread that is still joinable ends the program.
  server_->close();
  serving_.join();
  start([&](HttpRequest& req) {
    Context ctx = req.context();
    // The increment yields the old value, so only the first call sleeps. Both requests go out in
    // one write, and the second is there while the first is being handled.
    if (calls++ == 0) std::this_thread::sleep_for(50ms);  // the second request arrives meanwhile
    return HttpResponse{200, {}, ctx.done() ? "ended" : "live"};
  });
  std::string r = exchange(
      "GET /1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(r.find("ended"), std::string::npos) << r;
}

TEST_F(ServerTest, CloseEndsOpenConnectionsAtOnce) {
  std::atomic<bool> entered{false};
  // The flag tells the test that the handler is really inside its wait; closing earlier would not
  // exercise a busy connection.
  start([&](HttpRequest& req) {
    entered = true;
    req.context().wait();  // a handler that waits until the server goes
    return HttpResponse{};
  });
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket idle(ioc), busy(ioc);
  // Kept from before the close, so that the late client tries the very same port.
  boost::asio::ip::tcp::endpoint at{boost::asio::ip::address_v4::loopback(),
                                    static_cast<unsigned short>(server_->port())};
  idle.connect(at);
  busy.connect(at);
  boost::asio::write(busy, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n")));
  while (!entered) std::this_thread::sleep_for(1ms);
  server_->close();
  serving_.join();
  char c;
  boost::system::error_code ec;
  // An open connection with nothing to read would block here; a closed one gives an error at once.
  idle.read_some(boost::asio::buffer(&c, 1), ec);
  EXPECT_TRUE(ec) << "idle connection still open";
  boost::system::error_code refused;
  boost::asio::ip::tcp::socket late(ioc);
  late.connect(at, refused);
  EXPECT_TRUE(refused) << "listener still open";
}

}  // namespace
}  // namespace murmuro
