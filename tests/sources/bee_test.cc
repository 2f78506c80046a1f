/*
 * Checks how Bee's conversations and daily summaries are fetched page by page and turned into
 * items, and how failures are worded for the user. Many cases fill BeeFixture with pages or a
 * handler, run a BeeSource against its fake server and compare the items, the requests seen and
 * the progress lines. The readers of single records are also called directly on JSON values. A
 * BeeSource with an empty authorization text works through Bee's local helper instead of a token,
 * which changes its error texts and leaves out the authorization header.
 */
#include "sources/bee.h"

#include <gtest/gtest.h>

#include <map>

#include "base/json_text.h"
#include "sources/bee_helper.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/json_views.h"
#include "tests/support/test_zone.h"

namespace murmuro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeClock;
using test::FakeHttpServer;
using test::FakeReply;
using test::SeenRequest;

// 1 to 7 March 2024 as a fetch gets it in a zone ten hours ahead of UTC.
const Timestamp kFrom = fromCivil(2024, 3, 1, 0, 0, 0, 0, 10 * 3600);
// The end is exclusive: it is the midnight that opens 8 March, so requests are expected to name
// 2024-03-07 as the last day.
const Timestamp kTo = fromCivil(2024, 3, 8, 0, 0, 0, 0, 10 * 3600);

// The readers of one conversation and one daily summary, given as values.
Item conversationOf(const json& v) { return beeConversation(test::replyOf(v).root()); }
Item dailyOf(const json& v) { return beeDaily(test::replyOf(v).root()); }

// The day is pasted after a single 0, so it must have one digit, and only 1 to 7 lie between kFrom
// and kTo. For example, 2 gives 2024-03-02T09:00:00+10:00.
std::string inRange(int day) { return "2024-03-0" + std::to_string(day) + "T09:00:00+10:00"; }
const char* kBefore = "2024-02-20T09:00:00+10:00";

// A fake Bee API: pages by path and cursor ("" for the first page).
struct BeeFixture {
  FakeHttpServer server;
  FakeClock clock;
  std::vector<std::string> progress;

  // A path and cursor that are not in the map get a 404, so a request the test did not plan shows
  // up as an error. The text "status:500" in place of a body makes that page fail. The handler
  // keeps its own copy of the map, because it runs after this call has returned.
  void serve(std::map<std::pair<std::string, std::string>, std::string> pages) {
    server.setHandler([pages](const SeenRequest& r) {
      auto it = pages.find({r.path, r.param("cursor")});
      if (it == pages.end()) return FakeReply::json("{}", 404);
      if (it->second == "status:500") return FakeReply::json("{}", 500);
      return FakeReply::json(it->second);
    });
  }
  // The default auth is not empty, so these fetches use a token and never look for a helper.
  FetchResult fetch(bool conversations, bool daily, const std::string& auth = "Bearer tk") {
    BeeSource source(server.address(), auth, conversations, daily, clock);
    return source.fetch(Context::background(), kFrom, kTo,
                        [this](const std::string& line) { progress.push_back(line); });
  }
  // "path?cursor" of each request, in order.
  std::vector<std::string> seen() const {
    // A first page ends in a bare question mark, as in "/v1/daily?", and a later one reads
    // "/v1/daily?q2".
    std::vector<std::string> out;
    for (const SeenRequest& r : server.requests()) out.push_back(r.path + "?" + r.param("cursor"));
    return out;
  }
};

// A key starts with bee-c: or bee-d:, so one list shows both the feed and the order of the items.
std::vector<std::string> keys(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& i : items) out.push_back(i.key);
  return out;
}

// The pages also vary the member names that must be understood: lists under conversations, items
// or data, cursors under next_cursor or nextCursor, ids under id or uuid. From the first daily
// page d1 is kept, d9 is dropped because 9 March lies past the range, and d2 is kept although it
// has no date.
TEST(BeeFetch, BothFeedsInOrderWithPagingAndTheOlderRule) {
  BeeFixture f;
  f.serve({
      {{"/v1/conversations", ""},
       json{{"conversations",
             {{{"id", "c1"}, {"start_time", inRange(2)}}, {{"id", "c0"}, {"start_time", kBefore}}}},
            {"next_cursor", "p2"}}
           .dump()},
      // A page wholly before the range ends the feed despite its cursor.
      {{"/v1/conversations", "p2"},
       json{{"conversations",
             {{{"id", "c2"}, {"start_time", kBefore}}, {{"uuid", "c3"}, {"created_at", kBefore}}}},
            {"next_cursor", "p3"}}
           .dump()},
      {{"/v1/daily", ""},
       json{{"items",
             {{{"id", "d1"}, {"date", "2024-03-05"}},
              {{"id", "d9"}, {"date", "2024-03-09"}},
              {{"id", "d2"}}}},
            {"nextCursor", "q2"}}
           .dump()},
      // The same cursor again ends the feed.
      {{"/v1/daily", "q2"},
       json{{"data", {{{"id", "d3"}, {"date", "2024-03-06"}}}}, {"next_cursor", "q2"}}.dump()},
  });
  FetchResult r = f.fetch(true, true);
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(keys(r.items),
            (std::vector<std::string>{"bee-c:c1", "bee-d:d1", "bee-d:d2", "bee-d:d3"}));
  // p3 must not be asked for: it has no page, so the 404 would also have shown as an error above.
  // q2 appears once, although its own page names it again.
  EXPECT_EQ(f.seen(), (std::vector<std::string>{"/v1/conversations?", "/v1/conversations?p2",
                                                "/v1/daily?", "/v1/daily?q2"}));
  // Checked on each request, so a later page must repeat the limit, the range and the token beside
  // its cursor.
  for (const SeenRequest& r : f.server.requests()) {
    EXPECT_EQ(r.param("limit"), "50");
    EXPECT_EQ(r.param("from"), "2024-03-01");
    EXPECT_EQ(r.param("to"), "2024-03-07");
    EXPECT_EQ(r.headers.at("authorization"), "Bearer tk");
  }
  EXPECT_EQ(f.progress, (std::vector<std::string>{"Bee: reading conversations, page 1\u2026",
                                                  "Bee: reading conversations, page 2\u2026",
                                                  "Bee: reading daily summaries, page 1\u2026",
                                                  "Bee: reading daily summaries, page 2\u2026"}));
}

// The cursors of pages 1 and 2 must both be followed, and page 3 ends the feed by having none. The
// record without an identifier is left out of the result, while b, which has an identifier but no
// start time, is kept.
TEST(BeeFetch, PagesThatContinue) {
  BeeFixture f;
  f.serve({
      // One older item beside one in range continues; so does an older one
      // beside an item without identifier, which does not count as older.
      {{"/v1/conversations", ""},
       json{{"conversations",
             {{{"id", "old"}, {"start_time", kBefore}}, {{"id", "a"}, {"start_time", inRange(1)}}}},
            {"next_cursor", "2"}}
           .dump()},
      {{"/v1/conversations", "2"},
       json{{"conversations", {{{"id", "old2"}, {"start_time", kBefore}}, {{"title", "no id"}}}},
            {"next_cursor", "3"}}
           .dump()},
      {{"/v1/conversations", "3"}, json{{"conversations", {{{"id", "b"}}}}}.dump()},
  });
  FetchResult r = f.fetch(true, false);
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(keys(r.items), (std::vector<std::string>{"bee-c:a", "bee-c:b"}));
  EXPECT_EQ(f.seen().size(), 3u);
}

TEST(BeeFetch, OnlyDailyAsksNoConversationsAndFailuresKeepWhatCameBefore) {
  BeeFixture f;
  f.serve({{{"/v1/daily", ""},
            json{{"daily_summaries", {{{"id", "d1"}}}}, {"next_cursor", "x"}}.dump()},
           {{"/v1/daily", "x"}, "status:500"}});
  FetchResult r = f.fetch(false, true);
  // Items and error come back together: d1 from the first page stays although the second page
  // answered 500.
  EXPECT_EQ(keys(r.items), std::vector<std::string>{"bee-d:d1"});
  EXPECT_EQ(errMessage(r.err), "Bee is busy right now (code 500). Please try again in a minute.");
  // rfind with position 0 matches only at the start of the text, so this is a prefix check.
  for (const std::string& s : f.seen()) EXPECT_EQ(s.rfind("/v1/daily?", 0), 0u) << s;
}

// Here the daily feed fails by sending text that is not JSON. Conversations are read first, so c1
// is already there when the error arises, and it must not be thrown away.
TEST(BeeFetch, ConversationsSurviveAFailingDailyFeed) {
  BeeFixture f;
  f.server.setHandler([](const SeenRequest& r) {
    if (r.path == "/v1/conversations")
      return FakeReply::json(json{{"conversations", {{{"id", "c1"}}}}}.dump());
    return FakeReply::json("<html>oops</html>");
  });
  FetchResult r = f.fetch(true, true);
  EXPECT_EQ(keys(r.items), std::vector<std::string>{"bee-c:c1"});
  EXPECT_EQ(errMessage(r.err), "Bee sent back something this app couldn't read.");
}

#ifndef _WIN32
// Kiritimati is 14 hours ahead of UTC, so its midnight of 1 March is still 10:00 on 29 February in
// UTC. Dates taken from the UTC time would be a day early there.
TEST(BeeFetch, DayTextsAreTheLocalDaysInAnyZone) {
  for (const char* zone : {"Pacific/Kiritimati", "America/Los_Angeles", "UTC", "Asia/Kolkata"}) {
    test::ScopedZone z(zone);
    BeeFixture f;
    f.server.setHandler(
        [](const SeenRequest&) { return FakeReply::json("{\"conversations\":[]}"); });
    BeeSource source(f.server.address(), "Bearer t", true, false, f.clock);
    // The zone has to be set before this, since the midnight depends on it.
    Timestamp from = localMidnight(2024, 3, 1);
    // The null callback also shows that a fetch works when nobody wants progress lines.
    FetchResult r = source.fetch(Context::background(), from, addLocalDays(from, 7), nullptr);
    ASSERT_TRUE(r.err.ok()) << zone;
    EXPECT_EQ(f.server.requests().at(0).param("from"), "2024-03-01") << zone;
    EXPECT_EQ(f.server.requests().at(0).param("to"), "2024-03-07") << zone;
  }
}

// New York is five hours behind UTC on this date, so midnight UTC on Tuesday the 5th is 19:00 on
// Monday the 4th, and the title names the Monday.
TEST(BeeDaily, ABareDateIsUTCMidnightTitledInLocalTime) {
  test::ScopedZone z("America/New_York");
  Item d = dailyOf(json{{"id", "d"}, {"date", "2024-03-05"}});
  EXPECT_EQ(rfc3339(d.start), "2024-03-05T00:00:00Z");
  EXPECT_EQ(d.title, "Bee daily summary for Mon 4 Mar 2024");
}
#endif

TEST(BeeDaily, SummaryParts) {
  Item d = dailyOf(json{{"id", "7"},
                        {"date_time", "2024-03-05T12:00:00Z"},
                        {"summary", "The day."},
                        {"email_summary", "Two emails."},
                        {"calendar_summary", "One meeting."},
                        {"short_summary", "Short."}});
  EXPECT_EQ(d.key, "bee-d:7");
  EXPECT_EQ(d.kind, "Daily summary");
  // The parts are joined by blank lines. The email and calendar parts get a heading, the main text
  // gets none, and the short summary stays out because there are other parts.
  EXPECT_EQ(d.summary,
            "The day.\n\n### Email summary\n\nTwo emails.\n\n### Calendar summary\n\nOne meeting.");
  EXPECT_EQ(d.shortSummary, "Short.");
  EXPECT_FALSE(d.end.has_value());

  // A single part keeps its heading but gets no blank lines before it. Without a date the title
  // ends before the "for" part.
  Item onlyCalendar = dailyOf(json{{"id", "8"}, {"calendar_summary", "Dentist."}});
  EXPECT_EQ(onlyCalendar.summary, "### Calendar summary\n\nDentist.");
  EXPECT_EQ(onlyCalendar.title, "Bee daily summary");

  // With no other part the short summary moves into the summary, and its own field is left empty
  // so that the text is not held twice.
  Item onlyShort = dailyOf(json{{"id", "9"}, {"short_summary", "Quiet day."}});
  EXPECT_EQ(onlyShort.summary, "Quiet day.");
  EXPECT_EQ(onlyShort.shortSummary, "");

  // A value that is not an object still gives an item, with an empty id and only the prefix as its
  // key.
  Item notObject = dailyOf(json::array());
  EXPECT_EQ(notObject.key, "bee-d:");
  EXPECT_EQ(notObject.id, "");
  EXPECT_EQ(notObject.source, "Bee");
}

TEST(BeeConversation, Fields) {
  Item c = conversationOf(json{{"uuid", "u1"},
                               {"created_at", "2024-03-02T10:00:00Z"},
                               {"end_time", "2024-03-02T10:30:00Z"},
                               {"summary", "# Long\n\nText"},
                               {"short_summary", "Lunch plans"}});
  EXPECT_EQ(c.key, "bee-c:u1");
  EXPECT_EQ(c.kind, "Conversation");
  EXPECT_EQ(rfc3339(c.start), "2024-03-02T10:00:00Z");
  ASSERT_TRUE(c.end.has_value());
  // No title was sent, so the short summary is used, ahead of the heading inside the long summary.
  EXPECT_EQ(c.title, "Lunch plans");
  EXPECT_EQ(c.shortSummary, "Lunch plans");
  EXPECT_TRUE(c.actionItems.empty());

  // The short summary alone serves as summary and title while its own field is emptied, and the
  // missing date leaves the start at zero.
  Item shortOnly = conversationOf(json{{"id", "2"}, {"short_summary", "Only short"}});
  EXPECT_EQ(shortOnly.summary, "Only short");
  EXPECT_EQ(shortOnly.shortSummary, "");
  EXPECT_EQ(shortOnly.title, "Only short");
  EXPECT_TRUE(shortOnly.start.isZero());

  // A title that was sent wins over the summary; with neither title nor summary a fixed text is
  // used.
  EXPECT_EQ(conversationOf(json{{"id", "3"}, {"title", "Given"}, {"summary", "S"}}).title, "Given");
  EXPECT_EQ(conversationOf(json{{"id", "4"}}).title, "Bee conversation");
  EXPECT_EQ(conversationOf(json("text")).key, "bee-c:");

  struct Case {
    json state;
    const char* note;
  } notes[] = {
      {"processing",
       "Bee is still working on this conversation (processing), so it has no summary yet."},
      {"FAILED", "Bee is still working on this conversation (FAILED), so it has no summary yet."},
      {"Completed", ""},
      {nullptr, ""},
  };
  for (const Case& n : notes) {
    json v{{"id", "5"}};
    // A null in the table means that the record has no state member, not that it has one set to
    // null.
    if (!n.state.is_null()) v["state"] = n.state;
    EXPECT_EQ(conversationOf(v).note, n.note) << n.state;
  }
  // A summary that is already there silences the note, even while the state says processing.
  EXPECT_EQ(conversationOf(json{{"id", "6"}, {"state", "processing"}, {"summary", "Done"}}).note,
            "");
}

// The names that are present are trimmed and joined by one space, so " King " alone gives "as
// King.". With no name the word "as" goes too.
TEST(BeeTest, NamesTheUser) {
  struct Case {
    json me;
    const char* want;
  } cases[] = {
      {{{"first_name", "Ada"}, {"last_name", "Lovelace"}}, "Connected to Bee as Ada Lovelace."},
      {{{"first_name", "Ada"}}, "Connected to Bee as Ada."},
      {{{"last_name", " King "}}, "Connected to Bee as King."},
      {json::object(), "Connected to Bee."},
  };
  for (const Case& c : cases) {
    BeeFixture f;
    f.server.push(FakeReply::json(c.me.dump()));
    BeeSource source(f.server.address(), "Bearer t", true, true, f.clock);
    Result<std::string> msg = source.test(Context::background());
    ASSERT_TRUE(msg.ok()) << c.me;
    EXPECT_EQ(*msg, c.want);
    EXPECT_EQ(f.server.requests().at(0).path, "/v1/me");
  }
}

// With a token, a 401 is put down to the key, and an address that does not answer to the internet
// connection. Through the helper, the second failure has a different text that names the helper.
TEST(BeeTokenMode, RefusedTokenAndNothingListening) {
  BeeFixture f;
  f.server.push(FakeReply::json("{\"error\":\"bad token\"}", 401));
  BeeSource refused(f.server.address(), "Bearer nope", true, true, f.clock);
  EXPECT_EQ(
      errMessage(refused.test(Context::background()).error()),
      "Bee didn't accept the key or sign-in. Open Settings, check the Bee details and press Test.");

  BeeSource nobody("http://127.0.0.1:" + std::to_string(test::unusedPort()), "Bearer t", true, true,
                   f.clock);
  EXPECT_EQ(errMessage(nobody.fetch(Context::background(), kFrom, kTo, nullptr).err),
            "Couldn't reach Bee. Check your internet connection and try again.");
}

// The empty authorization text selects the helper, and the fake server plays one that is already
// running at the given address.
TEST(BeeHelperMode, TalksToARunningHelperWithoutCredentials) {
  BeeFixture f;
  f.server.setHandler([](const SeenRequest& r) {
    if (r.path == "/v1/me") return FakeReply::json(R"({"first_name":"Ada"})");
    return FakeReply::json(R"({"conversations":[{"id":"c"}]})");
  });
  BeeSource source(f.server.address(), "", true, false, f.clock);
  Result<std::string> msg = source.test(Context::background());
  ASSERT_TRUE(msg.ok()) << msg.error().text();
  EXPECT_EQ(*msg, "Connected to Bee as Ada.");
  std::vector<std::string> progress;
  FetchResult r = source.fetch(Context::background(), kFrom, kTo,
                               [&](const std::string& line) { progress.push_back(line); });
  EXPECT_EQ(keys(r.items), std::vector<std::string>{"bee-c:c"});
  // This line comes first even when the helper already answers and need not be started.
  EXPECT_EQ(progress.at(0), "Bee: starting Bee's helper\u2026");
  for (const SeenRequest& r : f.server.requests())
    EXPECT_FALSE(r.hasHeader("authorization")) << r.path;
}

TEST(BeeHelperMode, AHelperThatDoesNotReplyPointsToSigningIn) {
  // An IPv6 loopback address is not probed or started; the requests then
  // get no reply.
  FakeClock clock;
  const std::string base = "http://[::1]:" + std::to_string(test::unusedPort());
  BeeSource source(base, "", true, true, clock);
  // The address is part of the message, and test and fetch must give the same text.
  const std::string want = "Couldn't reach the Bee helper at " + base +
                           ". Open Settings and press Sign in to Bee, then try again.";
  EXPECT_EQ(errMessage(source.test(Context::background()).error()), want);
  EXPECT_EQ(errMessage(source.fetch(Context::background(), kFrom, kTo, nullptr).err), want);

  BeeSource invalid("127.0.0.1:8787", "", true, true, clock);
  EXPECT_EQ(errMessage(invalid.test(Context::background()).error()),
            "The Bee helper address in Settings isn't valid.");
}

// An empty or blank setting falls back to port 8787 on this machine, and all trailing slashes are
// cut, as the three in the third case show.
TEST(BeeHelperBase, ChoosesTheAddress) {
  struct Case {
    const char* saved;
    const char* want;
  } cases[] = {
      {"", "http://127.0.0.1:8787"},
      {"  \t", "http://127.0.0.1:8787"},
      {"http://localhost:9000///", "http://localhost:9000"},
      {"http://127.0.0.1:8787/", "http://127.0.0.1:8787"},
  };
  for (const Case& c : cases) EXPECT_EQ(beeHelperBase(c.saved), c.want) << c.saved;
}

}  // namespace
}  // namespace murmuro
