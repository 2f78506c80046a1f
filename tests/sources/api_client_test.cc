/*
 * Runs the HTTP client against fake servers in the same process and checks what it sends, when it
 * tries again and which text reaches the user. A typical test queues replies on the server, makes
 * one blocking call, then compares the result, the requests the server saw and the pauses the
 * clock recorded. The fake clock notes a pause instead of sitting it out, so minutes of backing
 * off cost no real time, while transport time-outs still run in real time. The last tests check
 * the error-text and backoff functions directly.
 */
#include "sources/api_client.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/build_config.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/json_views.h"

namespace murmuro {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeHttpServer;
using test::FakeReply;
using test::tree;

// Tests compare these messages whole, so a change of wording in the client has to be made here
// too.
const std::string kBusy500 = "Pocket is busy right now (code 500). Please try again in a minute.";
const std::string kUnreachable =
    "Couldn't reach Pocket. Check your internet connection and try again.";

// Takes doubles so that a gap such as 2.1 s can be written beside whole seconds. The cast turns
// them into the clock's own duration type, which lets a list be compared with pauses() by plain
// equality.
std::vector<Clock::Duration> seconds(std::initializer_list<double> list) {
  std::vector<Clock::Duration> out;
  for (double s : list) {
    out.push_back(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s)));
  }
  return out;
}

// One client of a fake service, timed by a fake clock unless told otherwise.
struct ClientFixture {
  // The order of these members matters. They are built from top to bottom, and the client's
  // initializer already reads the server's address and takes the clock. They are destroyed in
  // reverse, so the client goes before the two things it was given.
  FakeHttpServer server;
  FakeClock clock;
  ApiClient client;

  // The time-out goes to the transport and not to the clock, so it elapses in real time. The gap
  // is measured on the fake clock, and zero turns the spacing of requests off.
  explicit ClientFixture(std::string auth = "Bearer k-123", std::chrono::milliseconds timeout = 60s,
                         Clock::Duration minGap = 0s)
      : client({"Pocket", server.address() + "/api/v1", std::move(auth), minGap}, clock,
               newHttpTransport(timeout)) {}

  Result<JsonReply> get(const Query& query = {}) {
    return client.getJSON(Context::background(), "/things", query);
  }
};

// A successful result has no error to read, hence the placeholder. It also makes a comparison with
// an expected error text fail legibly when the call unexpectedly succeeds.
std::string errorText(const Result<JsonReply>& r) {
  return r.ok() ? std::string("(no error)") : r.error().text();
}

// Pins the exact bytes of a request. The query is handed over out of order, so a client that kept
// the caller's order would fail here.
TEST(ApiClient, SendsOnlyItsHeadersAndASortedFormQuery) {
  ClientFixture f;
  f.server.push(FakeReply::json(R"({"ok":true,"n":[1,2]})"));
  auto r = f.get({{"z", "last"}, {"start date", "2024-03-01T00:00:00Z"}, {"a", "x&y=é/?"}});
  ASSERT_TRUE(r.ok()) << errorText(r);
  EXPECT_EQ(tree(r->root())["n"][1], 2);
  EXPECT_TRUE(f.clock.pauses().empty());

  auto seen = f.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/api/v1/things");
  // Pairs are sorted by name: a, start date, z. A space becomes a plus sign, and other reserved
  // characters are percent-encoded byte by byte, so é, which is C3 A9 in UTF-8, turns into %C3%A9.
  EXPECT_EQ(seen[0].query, "a=x%26y%3D%C3%A9%2F%3F&start+date=2024-03-01T00%3A00%3A00Z&z=last");
  EXPECT_EQ(seen[0].headers["accept"], "application/json");
  EXPECT_EQ(seen[0].headers["user-agent"], std::string("Murmuro/") + kVersion);
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer k-123");
  // Beside what HTTP itself needs, the program sets no header.
  for (const auto& [name, value] : seen[0].headers) {
    // Names are compared in lower case. A header newly sent by the client fails this test until it
    // is listed here on purpose.
    static const std::set<std::string> allowed = {"host", "accept", "user-agent", "authorization",
                                                  "connection"};
    EXPECT_TRUE(allowed.count(name)) << name << ": " << value;
  }
}

// An empty auth setting must leave the header out altogether; a header with an empty value would
// still be found by hasHeader.
TEST(ApiClient, NoAuthorizationHeaderWithoutAuthAndNoQueryMark) {
  ClientFixture f("");
  f.server.push(FakeReply::json("[]"));
  ASSERT_TRUE(f.get().ok());
  auto seen = f.server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hasHeader("authorization"));
  EXPECT_EQ(seen[0].query, "");
}

// These outcomes would not improve by asking again, so each ends the call on its first reply. An
// unreadable body, a refused key and a missing page have fixed messages; the other statuses here
// quote what the service said, or the bare code when it said nothing usable.
TEST(ApiClient, FinalRepliesAreNotRetried) {
  FakeReply html;
  html.body = "<!doctype html><html><body>Login</body></html>";
  html.headers = {{"Content-Type", "text/html"}};
  std::string longText(500, 'x');
  // Six characters replace six, so the length stays 500. Once the two leading spaces are trimmed,
  // the message keeps 200 bytes from offset 2: "Bad " and 196 times x.
  longText.replace(0, 6, "  Bad ");
  struct Case {
    FakeReply reply;
    std::string want;
  } cases[] = {
      {html, "Pocket sent back something this app couldn't read."},
      {FakeReply::json(""), "Pocket sent back something this app couldn't read."},
      {FakeReply::json("{}", 401),
       "Pocket didn't accept the key or sign-in. Open Settings, check the Pocket details and "
       "press Test."},
      {FakeReply::json("{}", 403),
       "Pocket didn't accept the key or sign-in. Open Settings, check the Pocket details and "
       "press Test."},
      {FakeReply::json("{}", 404),
       "Pocket said the page wasn't found (code 404). The service may have changed; please tell "
       "whoever set this up."},
      {FakeReply::json(R"({"detail":"start_date must be before end_date"})", 422),
       "Pocket returned an error: start_date must be before end_date"},
      {FakeReply::json("", 400), "Pocket returned an error: code 400"},
      {FakeReply::json(longText, 400), "Pocket returned an error: " + longText.substr(2, 200)},
      {FakeReply::json(R"({"error":{"code":7},"message":"Limit is 100"})", 400),
       "Pocket returned an error: Limit is 100"},
      {FakeReply::json(R"({"error":null,"detail":["x"]})", 409),
       "Pocket returned an error: code 409"},
      {FakeReply::json(R"(["not an object"])", 418),
       R"(Pocket returned an error: ["not an object"])"},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    f.server.push(c.reply);
    f.server.push(FakeReply::json("{}"));  // a retry would succeed
    auto r = f.get();
    // Names the failing case by its status and the start of its body, since the assertions below
    // are shared by the whole table.
    SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body.substr(0, 40));
    ASSERT_FALSE(r.ok());
    // An error without a friendly message is marked as such, so it cannot match by chance and its
    // raw text shows in the failure.
    EXPECT_EQ(r.error().friendlyMessage().value_or("(not friendly) " + r.error().text()), c.want);
    EXPECT_EQ(f.server.requests().size(), 1u);
    EXPECT_TRUE(f.clock.pauses().empty());
  }
}

// A 429 counts as busy. The pause is the first backoff step, 2 s, and the error text of the first
// reply leaves no trace in the result.
TEST(ApiClient, BusyThenFineReturnsTheSecondReply) {
  ClientFixture f;
  f.server.push(FakeReply::json(R"({"error":"slow down"})", 429));
  f.server.push(FakeReply::json(R"({"page":2})"));
  auto r = f.get();
  ASSERT_TRUE(r.ok()) << errorText(r);
  EXPECT_EQ(tree(r->root())["page"], 2);
  EXPECT_EQ(f.clock.pauses(), seconds({2}));
}

TEST(ApiClient, BadUTF8InATextIsRepairedNotRefused) {
  ClientFixture f;
  f.server.push(FakeReply::json("{\"summary\":\"caf\xC3 and \xE2\x82 \xFF\",\"n\":1}"));
  auto r = f.get();
  ASSERT_TRUE(r.ok()) << errorText(r);
  // Each broken sequence becomes one U+FFFD: C3 lacks its second byte, E2 82 is a three-byte
  // character cut after two, and FF never occurs in UTF-8. The text around them and the next
  // member survive.
  EXPECT_EQ(tree(r->root())["summary"], "caf\uFFFD and \uFFFD \uFFFD");
  EXPECT_EQ(tree(r->root())["n"], 1);
}

TEST(ApiClient, SixBusyRepliesBackOffThenGiveUp) {
  ClientFixture f;
  // One reply more than the client may fetch, so that a seventh try would show up in the request
  // count.
  for (int i = 0; i < 7; ++i) f.server.push(FakeReply::json("oops", 500));
  auto r = f.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().friendlyMessage().value_or(""), kBusy500);
  EXPECT_EQ(f.server.requests().size(), 6u);
  // Doubling would give 64 s at the sixth step, which is capped at 60. There are as many pauses as
  // requests, so the last failed try is followed by a pause too, before the call gives up.
  EXPECT_EQ(f.clock.pauses(), seconds({2, 4, 8, 16, 32, 60}));
}

// A whole number from 1 to 299 replaces the backoff pause. Anything else, be it 300, zero, a date,
// a negative number or a fraction, falls back to the usual first pause of 2 s.
TEST(ApiClient, RetryAfterIsHonouredOnlyForOneTo299Seconds) {
  struct Case {
    const char* header;
    double pause;
  } cases[] = {
      {"5", 5},  {"299", 299}, {"300", 2}, {"0", 2}, {"Wed, 21 Oct 2026 07:28:00 GMT", 2},
      {"-5", 2}, {"2.5", 2},
  };
  for (const auto& c : cases) {
    ClientFixture f;
    FakeReply busy = FakeReply::json("", 503);
    busy.headers.emplace_back("Retry-After", c.header);
    f.server.push(busy);
    f.server.push(FakeReply::json("{}"));
    auto r = f.get();
    ASSERT_TRUE(r.ok()) << c.header << ": " << errorText(r);
    EXPECT_EQ(f.clock.pauses(), seconds({c.pause})) << c.header;
  }
}

TEST(ApiClient, RequestsOfOneClientStartMinGapApart) {
  ClientFixture f("Bearer k", 60s, 2100ms);
  for (int i = 0; i < 3; ++i) f.server.push(FakeReply::json("{}"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.get().ok());
  // Both pauses are the full gap, because the real time the requests take does not move the fake
  // clock.
  EXPECT_EQ(f.clock.pauses(), seconds({2.1, 2.1}));  // the first starts at once
}

// Turns are booked ahead: the first at 0 s, the second at 2.1 s, the third at 4.2 s. The cancelled
// wait is recorded but does not advance the clock, so the third caller sleeps 4.2 s from zero. If
// cancelling gave the slot back, that pause would be 2.1 s.
TEST(ApiClient, TurnGivenUpByCancellationStillCounts) {
  ClientFixture f("Bearer k", 60s, 2100ms);
  Context cancelled = Context::background().withCancel();
  cancelled.cancel();
  EXPECT_TRUE(f.client.wait(Context::background()).ok());
  EXPECT_TRUE(f.client.wait(cancelled).is(Error::Kind::kCancelled));
  EXPECT_TRUE(f.client.wait(Context::background()).ok());
  // The third turn comes 2.1 s after the abandoned second one.
  EXPECT_EQ(f.clock.pauses(), seconds({2.1, 4.2}));
}

// A refused connection follows the same schedule as a busy service. No server is there to count
// tries, so the six pauses stand for them.
TEST(ApiClient, NothingListeningIsTriedSixTimes) {
  FakeClock clock;
  ApiClient client({"Pocket", "http://127.0.0.1:" + std::to_string(test::unusedPort()), "", 0s},
                   clock);
  auto r = client.getJSON(Context::background(), "/x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().friendlyMessage().value_or(r.error().text()), kUnreachable);
  EXPECT_EQ(clock.pauses(), seconds({2, 4, 8, 16, 32, 60}));
}

// The watch passed as last argument shortens the schedule: a single 2 s pause instead of six, with
// the same final message.
TEST(ApiClient, AConnectionTestGivesUpOnAnUnreachableServiceAfterTwoTries) {
  FakeClock clock;
  ApiClient client({"Pocket", "http://127.0.0.1:" + std::to_string(test::unusedPort()), "", 0s},
                   clock);
  auto r = client.getJSON(Context::background(), "/x", {}, kTestWatch);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().friendlyMessage().value_or(r.error().text()), kUnreachable);
  EXPECT_EQ(clock.pauses(), seconds({2}));
}

TEST(ApiClient, EveryPauseBeforeARetryIsToldAsProgress) {
  FakeClock clock;
  ApiClient client({"Pocket", "http://127.0.0.1:" + std::to_string(test::unusedPort()), "", 0s},
                   clock);
  std::vector<std::string> lines;
  // The callback holds a reference to the list above, so the list must outlive the watch. Both
  // clients in this test report into it.
  RetryWatch watch{[&](const std::string& line) { lines.push_back(line); }};
  ASSERT_FALSE(client.getJSON(Context::background(), "/x", {}, watch).ok());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Pocket: couldn't connect, trying again in 2 s (1 of 6)\u2026",
                       "Pocket: couldn't connect, trying again in 4 s (2 of 6)\u2026",
                       "Pocket: couldn't connect, trying again in 8 s (3 of 6)\u2026",
                       "Pocket: couldn't connect, trying again in 16 s (4 of 6)\u2026",
                       "Pocket: couldn't connect, trying again in 32 s (5 of 6)\u2026",
                       "Pocket: couldn't connect, giving up after 6 tries\u2026",
                   }));

  ClientFixture busy;
  FakeReply slow = FakeReply::json("", 503);
  // The line must name the pause really taken, 7 s from this header, and not the 2 s of the
  // backoff. Its wording also differs from that of a failed connection.
  slow.headers.emplace_back("Retry-After", "7");
  busy.server.push(slow);
  busy.server.push(FakeReply::json("{}"));
  // Without this the six lines of the unreachable service would still be in the list.
  lines.clear();
  ASSERT_TRUE(busy.client.getJSON(Context::background(), "/things", {}, watch).ok());
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{"Pocket: busy right now, trying again in 7 s (1 of 6)\u2026"}));
}

// An address the transport cannot use would fail the same way each time, so there is no retry and
// no pause, and the error carries no friendly text that would blame the connection.
TEST(ApiClient, ARequestThatCannotBeBuiltIsReturnedAtOnce) {
  FakeClock clock;
  ApiClient client({"Pocket", "ftp://127.0.0.1", "", 0s}, clock);
  auto r = client.getJSON(Context::background(), "/x");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().friendlyMessage().has_value()) << r.error().text();
  EXPECT_TRUE(clock.pauses().empty());
}

TEST(ApiClient, StalledRepliesTimeOutAsNetworkFailures) {
  ClientFixture f("Bearer k", 300ms);
  // Six stalls of 300 ms each take about 1.8 s of real time; the pauses between them cost none.
  for (int i = 0; i < 6; ++i) {
    FakeReply stall;
    stall.mode = FakeReply::Mode::kStall;
    f.server.push(stall);
  }
  auto r = f.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().friendlyMessage().value_or(r.error().text()), kUnreachable);
  EXPECT_EQ(f.server.requests().size(), 6u);
}

TEST(ApiClient, ConnectionClosedMidBodyIsRetried) {
  ClientFixture f;
  // Were the broken-off text taken for a finished reply, it would fail to parse, and an unreadable
  // body is not retried. Success with an empty list therefore shows that the cut was treated as a
  // network failure.
  FakeReply cut = FakeReply::json(R"({"items":[{"id":1},)");
  cut.mode = FakeReply::Mode::kCutBody;
  f.server.push(cut);
  f.server.push(FakeReply::json(R"({"items":[]})"));
  auto r = f.get();
  ASSERT_TRUE(r.ok()) << errorText(r);
  EXPECT_TRUE(tree(r->root())["items"].empty());
  EXPECT_EQ(f.clock.pauses(), seconds({2}));
}

// What is no usable HTTP reply is retried, then "Couldn't reach", on both
// builds: text that is no HTTP (libcurl would take it for HTTP/0.9), and a
// redirect to another scheme.
TEST(ApiClient, RepliesThatAreNoHTTPAreRetriedThenUnreachable) {
  FakeReply redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "ftp://127.0.0.1/file"}};
  FakeReply hello;
  hello.mode = FakeReply::Mode::kRaw;
  hello.body = "HELLO THERE\r\n";
  for (const FakeReply& reply : {hello, redirect}) {
    ClientFixture f;
    // A handler answers each request alike, so the server need not be stocked with a fixed number
    // of replies. It captures a copy of the reply.
    f.server.setHandler([reply](const test::SeenRequest&) { return reply; });
    auto r = f.get();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(errorText(r).rfind("Couldn't reach Pocket", 0), 0u) << errorText(r);
    EXPECT_EQ(f.server.requests().size(), 6u) << errorText(r);
  }
}

TEST(ApiClient, ABodyOver64MiBIsTooLargeAndOneOfExactlyThatIsRead) {
  ClientFixture f;
  std::string body = "[1]";
  // Spaces after a JSON value are legal, so the padding brings the body to exactly the limit
  // without changing what it parses to.
  body.resize(kMaxReplyBytes, ' ');
  f.server.push(FakeReply::json(body));
  auto r = f.get();
  ASSERT_TRUE(r.ok()) << errorText(r);
  EXPECT_EQ(tree(r->root()), nlohmann::json::array({1}));

  body += " ";  // one byte beyond the cap
  f.server.push(FakeReply::json(body));
  EXPECT_EQ(errorText(f.get()),
            "Pocket sent back a reply too large for this app (over 64 MiB). Pick fewer days and "
            "try again.");
}

// Follows a chain of two redirects: a relative one on the same server, then one to a second
// server, whose other port makes it another origin.
TEST(ApiClient, FollowsRedirectsAndKeepsTheKeyToItsOwnOrigin) {
  ClientFixture f;
  FakeHttpServer elsewhere;
  FakeReply sameOrigin;
  sameOrigin.status = 302;
  sameOrigin.headers = {{"Location", "/api/v1/moved?b=2"}};
  FakeReply otherOrigin;
  otherOrigin.status = 307;
  otherOrigin.headers = {{"Location", elsewhere.address() + "/final"}};
  f.server.push(sameOrigin);
  f.server.push(otherOrigin);
  elsewhere.push(FakeReply::json(R"({"moved":true})"));

  auto r = f.get({{"a", "1"}});
  ASSERT_TRUE(r.ok()) << errorText(r);
  EXPECT_EQ(tree(r->root())["moved"], true);
  auto seen = f.server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].path, "/api/v1/moved");
  // The address in the redirect replaces the old one completely; the a=1 of the first request is
  // not carried over.
  EXPECT_EQ(seen[1].query, "b=2");
  EXPECT_EQ(seen[1].headers["authorization"], "Bearer k-123");
  auto away = elsewhere.requests();
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(away[0].path, "/final");
  EXPECT_FALSE(away[0].hasHeader("authorization"));  // the key stays with its service
  EXPECT_EQ(away[0].headers["user-agent"], std::string("Murmuro/") + kVersion);
}

TEST(ApiClient, StopDuringAPauseEndsTheCallWithCancellation) {
  ClientFixture f;
  // Enough replies for a full set of tries, so a client that ignored the cancellation would go on
  // and be caught by the request count.
  for (int i = 0; i < 6; ++i) f.server.push(FakeReply::json("", 500));
  Context ctx = Context::background().withCancel();
  // The copy in the callback shares its cancelled state with the context given to the call below.
  f.clock.setOnSleep([ctx] { ctx.cancel(); });  // Stop pressed during the first pause
  auto r = f.client.getJSON(ctx, "/x");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(Error::Kind::kCancelled)) << r.error().text();
  EXPECT_FALSE(r.error().friendlyMessage().has_value());  // not the busy message
  EXPECT_EQ(f.server.requests().size(), 1u);
  EXPECT_EQ(f.clock.pauses(), seconds({2}));
}

TEST(ApiClient, StopDuringAStalledRequestEndsItAtOnce) {
  ClientFixture f;  // a 60-second time-out: only cancellation ends this in time
  FakeReply stall;
  stall.mode = FakeReply::Mode::kStall;
  f.server.push(stall);
  Context ctx = Context::background().withCancel();
  std::thread stopper([&] {
    // Waits until the request has arrived, so the cancellation meets a call in flight and not one
    // yet to start.
    f.server.waitForRequests(1);
    ctx.cancel();
  });
  auto r = f.client.getJSON(ctx, "/x");
  // Joined before the first ASSERT, which may return from the test; destroying a thread that is
  // still joinable ends the whole program.
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(Error::Kind::kCancelled)) << r.error().text();
  EXPECT_TRUE(f.clock.pauses().empty());
  EXPECT_EQ(f.server.requests().size(), 1u);
}

// The check is an assertion of debug builds: there the constructor must die with this text, while
// with NDEBUG the macro merely runs the statement. Paths start with a slash, so a base ending in
// one would double it.
TEST(ApiClientDeathTest, BaseEndsWithoutASlash) {
  EXPECT_DEBUG_DEATH(ApiClient({"Pocket", "http://127.0.0.1/", "", 0s}), "ends_with");
}

// An empty string, an object, a list or null is passed over for the next member; numbers and
// booleans are written out. A member's text is kept as it is, spaces included, whereas a plain
// body is trimmed. In the cut case, é would fill bytes 200 and 201, so it is dropped whole and 199
// remain. The NUL case gives its length, 15, because a string built from the bare literal would
// end at the NUL.
TEST(ApiErrorText, MembersInOrderElseTrimmedBody) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {R"({"message":"m","error":"e"})", "e"},
      {R"({"error":"","message":"m"})", "m"},
      {R"({"error_description":" spaced "})", " spaced "},
      {R"({"detail":42})", "42"},
      {R"({"error":false})", "false"},
      {R"({"error":{},"message":[],"detail":null})", ""},
      {"null", ""},
      {"  plain text \n", "plain text"},
      {"\"a JSON text\"", "\"a JSON text\""},
      {"", ""},
      // Cut at 200 bytes, but never inside a character.
      {std::string(199, 'a') + "\u00e9tc", std::string(199, 'a')},
      // Bad UTF-8 in the JSON makes it a text; after a NUL, which ends
      // what is read as JSON, it does not count.
      {"{\"error\":\"caf\xC3\"}", "{\"error\":\"caf\xC3\"}"},
      {std::string("{\"error\":\"e\"}\0\xFF", 15), "e"},
  };
  for (const auto& c : cases) EXPECT_EQ(apiErrorText(c.body), c.want) << c.body;
}

// Step n lasts 2 s times 2 to the power n: step 4 gives 32 s, and step 5 would give 64 s but is
// capped. Step 40 checks that a large count still lands on the cap instead of overflowing.
TEST(Backoff, DoublesFromTwoSecondsUpToAMinute) {
  EXPECT_EQ(backoff(0), 2s);
  EXPECT_EQ(backoff(4), 32s);
  EXPECT_EQ(backoff(5), 60s);
  EXPECT_EQ(backoff(40), 60s);
}

}  // namespace
}  // namespace murmuro
