/*
 * Checks how FieldySource reads conversations from a paged HTTP service and turns each JSON entry
 * into an Item. The fetch tests script a fake server by cursor, run a fetch over a fixed range,
 * then compare the items, the error, the requests the server saw and the pauses the fake clock
 * recorded. A fetch that fails or is cancelled part way must still return the items read before
 * that point, so such tests check both halves of the result. Other tests call fieldyItem on one
 * parsed entry, or ask the source who the key belongs to.
 */
#include "sources/fieldy.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "base/json_text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/fetch_checks.h"
#include "tests/support/json_views.h"

namespace murmuro {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeClock;
using test::FakeHttpServer;
using test::FakeReply;
using test::keys;
using test::scriptedStatus;
using test::SeenRequest;

// Local midnight of 1 March 2024 in a zone ten hours ahead of UTC, and of
// 8 March in a zone five hours behind: the instants a fetch is given.
const Timestamp kFrom = fromCivil(2024, 3, 1, 0, 0, 0, 0, 10 * 3600);
// In UTC the range runs from 2024-02-29T14:00:00Z to 2024-03-08T05:00:00Z. The two offsets differ,
// so a query that dropped or mixed up an offset would show wrong times.
const Timestamp kTo = fromCivil(2024, 3, 8, 0, 0, 0, 0, -5 * 3600);

// A fake Fieldy that serves one page per cursor: "" is the first page.
struct FieldyFixture {
  // The server and clock must stay declared above the source, because members are initialised in
  // this order and the source's initialiser uses both.
  FakeHttpServer server;
  FakeClock clock;
  // The spaces and line feed around the key are deliberate: the requests are expected to carry
  // "Bearer secret-key" without them.
  FieldySource source{"  secret-key \n", server.address() + "/api/public/v2", clock};
  std::vector<std::string> progress;

  void pages(std::map<std::string, std::string> byCursor) {
    // The map is captured by value because the handler runs after pages() has returned.
    server.setHandler([byCursor](const SeenRequest& r) {
      auto it = byCursor.find(r.param("cursor"));
      // A cursor that was not scripted gets a 400, so a wrong cursor surfaces as a failed fetch
      // and not as an empty last page.
      if (it == byCursor.end()) return FakeReply::json(R"({"detail":"unknown cursor"})", 400);
      // An entry such as "status:401" stands for a reply with that status and an empty object, in
      // place of a page body.
      if (std::optional<int> status = scriptedStatus(it->second))
        return FakeReply::json("{}", *status);
      return FakeReply::json(it->second);
    });
  }

  FetchResult fetch(const Context& ctx = Context::background()) {
    return source.fetch(ctx, kFrom, kTo,
                        [this](const std::string& line) { progress.push_back(line); });
  }
};

// Each page uses other names for its list, ids, times and cursor. Page 2 adds nothing but
// "undated": "a" was already taken from page 1, and "late" starts on 9 March, after the range
// ends. Page 3 offers cursor p4 but says hasMore is false, so p4 is not requested.
TEST(FieldyFetch, PagesByCursorKeepingEachConversationOnce) {
  FieldyFixture f;
  f.pages({
      {"", R"({"items":[
          {"id":"a","startTime":1709308800,"title":"Epoch seconds"},
          {"id":1234,"start_time":1709308800000,"summary":"## Plan\n- one"},
          {"_id":"b/c?d","createdAt":"2024-03-02T09:00:00+10:00"}],
        "nextCursor":"p2","hasMore":true})"},
      {"p2", R"({"data":[
          {"id":"a","startTime":1709308800,"title":"Listed again"},
          {"conversationId":"late","startedAt":"2024-03-09T00:00:00Z"},
          {"id":"undated"}],
        "pagination":{"nextCursor":"p3"},"has_more":true})"},
      {"p3", R"({"conversations":[{"id":"last","ended_at":"2024-03-03T10:00:00Z"}],
        "meta":{"nextCursor":"p4"},"hasMore":false})"},
  });
  FetchResult r = f.fetch();
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(keys(r), (std::vector<std::string>{"fieldy:a", "fieldy:1234", "fieldy:b/c?d",
                                               "fieldy:undated", "fieldy:last"}));
  EXPECT_EQ(r.items[0].title, "Epoch seconds");  // the first listing wins
  EXPECT_EQ(r.items[1].title, "Plan");
  EXPECT_EQ(r.items[1].start, r.items[0].start);  // milliseconds and seconds agree
  // The +10:00 written in the reply is kept with the instant, as 10 * 3600 = 36000 seconds.
  EXPECT_EQ(r.items[2].start.offsetSeconds, 36000);
  // An entry with no time can't be placed in or out of the range, so it is kept with a zero start.
  EXPECT_TRUE(r.items[3].start.isZero());
  ASSERT_TRUE(r.items[4].end.has_value());

  auto seen = f.server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& req : seen) {
    EXPECT_EQ(req.path, "/api/public/v2/conversations");
    EXPECT_EQ(req.headers.at("authorization"), "Bearer secret-key");
    EXPECT_EQ(req.headers.at("accept"), "application/json");
  }
  // Parameters are in name order with their colons escaped, and both times are converted to UTC.
  // The first request has no cursor parameter at all.
  EXPECT_EQ(seen[0].query,
            "endTime=2024-03-08T05%3A00%3A00Z&pageSize=50&startTime=2024-02-29T14%3A00%3A00Z");
  EXPECT_EQ(
      seen[1].query,
      "cursor=p2&endTime=2024-03-08T05%3A00%3A00Z&pageSize=50&startTime=2024-02-29T14%3A00%3A00Z");
  EXPECT_EQ(seen[2].param("cursor"), "p3");
  // Three requests need two pauses: the pace falls between pages, not before the first or after
  // the last.
  EXPECT_EQ(f.clock.pauses(), (std::vector<Clock::Duration>{2100ms, 2100ms}));
  EXPECT_EQ(f.progress, (std::vector<std::string>{"Fieldy: reading page 1\u2026",
                                                  "Fieldy: reading page 2\u2026",
                                                  "Fieldy: reading page 3\u2026"}));
}

// The flag and the cursor decide together. An empty or missing list ends the fetch whatever else
// the page says, and a false flag wins over a cursor. A null hasMore gives way to has_more. With
// no flag a cursor is enough to go on, but a true flag without a cursor is not, since there is
// nothing to ask for.
TEST(FieldyFetch, StopsWhereThePagingSaysSo) {
  const std::string one = R"({"id":"x","startTime":"2024-03-02T00:00:00Z"})";
  struct Case {
    const char* name;
    std::string firstPage;
    std::size_t requests;
  } cases[] = {
      {"empty list", R"({"items":[],"nextCursor":"p2","hasMore":true})", 1},
      {"hasMore false beats a cursor",
       R"({"items":[)" + one + R"(],"nextCursor":"p2","hasMore":false})", 1},
      {"has_more true", R"({"items":[)" + one + R"(],"next_cursor":"p2","has_more":true})", 2},
      {"hasMore null, has_more false",
       R"({"items":[)" + one + R"(],"cursor":"p2","hasMore":null,"has_more":false})", 1},
      {"no cursor", R"({"items":[)" + one + R"(],"hasMore":true})", 1},
      {"no flag, a cursor", R"({"items":[)" + one + R"(],"page":{"nextCursor":"p2"}})", 2},
      {"a bare array", "[" + one + "]", 1},
      {"no list at all", R"({"total":0,"nextCursor":"p2"})", 1},
      {"wrong types", R"({"items":{"0":1},"data":"x","nextCursor":["p2"],"hasMore":"yes"})", 1},
  };
  for (const auto& c : cases) {
    // A new fixture per case makes the request count start from zero.
    FieldyFixture f;
    // The second page repeats its own cursor, which also ends the fetch.
    f.pages({{"", c.firstPage}, {"p2", R"({"items":[{"id":"y"}],"nextCursor":"p2"})"}});
    FetchResult r = f.fetch();
    EXPECT_TRUE(r.err.ok()) << c.name << ": " << r.err.text();
    // A count of 3 where 2 is wanted would mean the repeated cursor was followed.
    EXPECT_EQ(f.server.requests().size(), c.requests) << c.name;
  }
}

TEST(FieldyFetch, EndlessHasMoreStopsAtPage500) {
  FieldyFixture f;
  int served = 0;
  // Every reply has a new id and a new cursor, so neither the dropping of repeated items nor the
  // check for a repeated cursor can end this fetch before the page limit does.
  f.server.setHandler([&served](const SeenRequest&) {
    ++served;
    return FakeReply::json(R"({"items":[{"id":"p)" + std::to_string(served) +
                           R"("}],"nextCursor":"c)" + std::to_string(served) +
                           R"(","hasMore":true})");
  });
  FetchResult r = f.fetch();
  // Reaching the limit is reported as an error, so the user learns the list is incomplete, yet the
  // 500 items read so far are still returned.
  EXPECT_EQ(errMessage(r.err),
            "Fieldy had more than 500 pages for these dates, so reading stopped there, after 500 "
            "items. Pick fewer days to get the rest.");
  EXPECT_EQ(f.server.requests().size(), 500u);
  EXPECT_EQ(r.items.size(), 500u);
  EXPECT_EQ(f.progress.back(), "Fieldy: reading page 500\u2026");
}

TEST(FieldyFetch, FailureOnPage3KeepsTheItemsOfPages1And2) {
  FieldyFixture f;
  f.pages({{"", R"({"items":[{"id":"one"}],"nextCursor":"p2"})"},
           {"p2", R"({"items":[{"id":"two"}],"nextCursor":"p3"})"},
           {"p3", "status:401"}});
  FetchResult r = f.fetch();
  EXPECT_EQ(keys(r), (std::vector<std::string>{"fieldy:one", "fieldy:two"}));
  // The fallback to the plain error text only matters when the test fails: it then prints what the
  // error was.
  EXPECT_EQ(r.err.friendlyMessage().value_or(r.err.text()),
            "Fieldy didn't accept the key or sign-in. Open Settings, check the Fieldy details and "
            "press Test.");
}

TEST(FieldyFetch, StopDuringThePaceReturnsWhatItHas) {
  FieldyFixture f;
  f.pages({{"", R"({"items":[{"id":"one"}],"nextCursor":"p2"})"},
           {"p2", R"({"items":[{"id":"two"}]})"}});
  Context ctx = Context::background().withCancel();
  // The cancel arrives while the source waits between pages 1 and 2. The lambda holds its own copy
  // of the context, and this works only because cancelling a copy also cancels the one given to
  // fetch.
  f.clock.setOnSleep([ctx] { ctx.cancel(); });
  FetchResult r = f.fetch(ctx);
  EXPECT_EQ(keys(r), std::vector<std::string>{"fieldy:one"});
  // Cancellation has its own error kind, so a caller can tell a stop the user asked for from a
  // failure.
  EXPECT_TRUE(r.err.is(Error::Kind::kCancelled)) << r.err.text();
  EXPECT_EQ(f.server.requests().size(), 1u);
}

TEST(FieldyFetch, RangeIncludesItsStartAndExcludesItsEnd) {
  FieldyFixture f;
  // In this library's brace lists, a list made up solely of pairs that start with a string becomes
  // an object, while the list of such objects stays an array.
  json page = {{"items",
                {{{"id", "at-from"}, {"startTime", rfc3339(kFrom)}},
                 {{"id", "at-to"}, {"startTime", rfc3339(kTo)}},
                 {{"id", "before"}, {"startTime", rfc3339(plusSeconds(kFrom, -1))}},
                 {{"id", "last-second"}, {"startTime", rfc3339(plusSeconds(kTo, -1))}},
                 {{"id", "no-time"}, {"startTime", "someday"}}}}};
  f.pages({{"", page.dump()}});
  FetchResult r = f.fetch();
  // "at-from" lies exactly on the start and is kept; "at-to" lies exactly on the end and is left
  // out, so adjoining ranges would not both claim it. A time that can't be read, "someday", counts
  // as no time, and its item is kept.
  EXPECT_EQ(keys(r),
            (std::vector<std::string>{"fieldy:at-from", "fieldy:last-second", "fieldy:no-time"}));
}

// Texts come out of a reply as today whatever their spelling: escapes,
// surrogate pairs, controls dropped, bad UTF-8 repaired once per sequence
// (inside a text and in a member's name), names given twice (the later
// wins) or with escapes, numbers, and texts long enough to leave any buffer.
TEST(FieldyFetch, TextsComeOutAsTheReplySpellsThem) {
  // The 80 letters exceed the 70 a title may have, so the title made from this line must be cut.
  const std::string longLine = "## " + std::string(80, 'w');
  const std::string longRest = std::string(70000, 'x');
  FieldyFixture f;
  // These are ordinary literals, not raw ones, so that \xC3 and the like put broken bytes into the
  // body. A hex escape swallows every hex digit after it, so the character that follows one must
  // not be a hex digit.
  f.pages({{"",
            "{\"items\":["
            "{\"id\":\"esc\",\"title\":\" Tab\\tquote\\\" back\\\\ slash\\/ \\u00e9 "
            "\\ud83d\\ude00 \\u20AC end \","
            "\"summary\":\"line1\\nline2\\r\\n\\u0000nul\\u0007bell\\u001f\\b\\f\","
            "\"tasks\":[\"  \\u2003Call\\u00a0Sam\\u3000 \",{\"text\":\"\\\"quoted\\\"\"},"
            "\"\\u0001\"]},"
            "{\"id\":\"bad\",\"title\":\"caf\xC3 bad \xFF\","
            "\"summary\":{\"markdown\":\"cut \xE2\x82 short\"},"
            "\"shortSummary\":\"\xED\xA0\x80 surrogate bytes\",\"ti\xFFtle\":\"other\"},"
            "{\"id\":\"long\",\"summary\":\"" +
                longLine + "\\n\\n" + longRest +
                "\"},"
                "{\"id\":\"dup\",\"title\":\"first\",\"title\":\"second\",\"id\":\"twice\"},"
                "{\"\\u0069d\":\"escaped-name\",\"title\":\"\\u00e9\\u0301\"},"
                "{\"id\":\"num\",\"title\":12.50,\"summary\":-0,\"shortSummary\":1e2,"
                "\"startTime\":\" 1709308800 \",\"endTime\":1.7093124e9}"
                "],\"hasMore\":false}"}});
  FetchResult r = f.fetch();
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(keys(r),
            (std::vector<std::string>{"fieldy:esc", "fieldy:bad", "fieldy:long", "fieldy:twice",
                                      "fieldy:escaped-name", "fieldy:num"}));
  ASSERT_EQ(r.items.size(), 6u);
  const Item& esc = r.items[0];
  EXPECT_EQ(esc.title, "Tab\tquote\" back\\ slash/ \u00e9 \U0001F600 \u20AC end");
  // Line feeds stay, while the carriage return, NUL, bell and other controls vanish without
  // leaving a space, which joins "nul" and "bell".
  EXPECT_EQ(esc.summary, "line1\nline2\nnulbell");
  // Wide Unicode spaces are trimmed at the ends, but the no-break space inside stays. The third
  // task is a lone control character, so nothing is left of it and it is dropped.
  EXPECT_EQ(esc.actionItems, (std::vector<std::string>{"Call\u00a0Sam", "\"quoted\""}));
  const Item& bad = r.items[1];
  EXPECT_EQ(bad.title, "caf\uFFFD bad \uFFFD");
  EXPECT_EQ(bad.summary, "cut \uFFFD short");
  // ED can't be followed by A0 in valid UTF-8, so each of the three bytes is replaced by itself.
  // E2 82 above is a proper start cut short, and becomes a single replacement.
  EXPECT_EQ(bad.shortSummary, "\uFFFD\uFFFD\uFFFD surrogate bytes");
  const Item& longOne = r.items[2];
  EXPECT_EQ(longOne.summary, longLine + "\n\n" + longRest);
  EXPECT_EQ(longOne.title, std::string(70, 'w') + "\u2026");
  // The later id wins as well as the later title, hence the key "fieldy:twice" above.
  EXPECT_EQ(r.items[3].title, "second");
  EXPECT_EQ(r.items[4].title, "\u00e9\u0301");
  const Item& num = r.items[5];
  // Numbers used as texts are written in their shortest plain form, not as spelled: 12.50 gives
  // 12.5, -0 gives 0 and 1e2 gives 100.
  EXPECT_EQ(num.title, "12.5");
  EXPECT_EQ(num.summary, "0");
  EXPECT_EQ(num.shortSummary, "100");
  // The start was a text with spaces around the digits and is still read as epoch seconds:
  // 1709308800 is 16:00 UTC on 1 March.
  EXPECT_EQ(rfc3339(num.start), rfc3339(inLocalZone(fromCivil(2024, 3, 1, 16, 0, 0, 0, 0))));
  ASSERT_TRUE(num.end.has_value());
  // 1.7093124e9 is 1709312400, which is 3600 seconds after the start.
  EXPECT_EQ(secondsBetween(num.start, *num.end), 3600);
}

TEST(FieldyFetch, RepliesTheReaderRefusesAreUnreadable) {
  // In turn: a number too large for a double, text after the value, a byte order mark missing its
  // last byte, arrays nested too deep, and a raw control character inside a text.
  for (const std::string& body :
       {std::string(R"({"items":[{"id":"a","startTime":1e400}]})"),
        std::string(R"({"items":[{"id":"a"}]} trailing)"), std::string("\xEF\xBB{}"),
        std::string(600, '[') + std::string(600, ']'), std::string("{\"id\":\"a\x01\"}")}) {
    FieldyFixture f;
    f.pages({{"", body}});
    FetchResult r = f.fetch();
    EXPECT_EQ(r.err.friendlyMessage().value_or(r.err.text()),
              "Fieldy sent back something this app couldn't read.")
        << body.substr(0, 60);
  }
  // A byte order mark before the value is passed over.
  FieldyFixture f;
  f.pages({{"", "\xEF\xBB\xBF {\"items\":[{\"id\":\"bom\"}]}"}});
  EXPECT_EQ(keys(f.fetch()), std::vector<std::string>{"fieldy:bom"});
}

// Each case fixes one choice among competing fields. A short summary equal to the summary is left
// blank, and an overview fills whichever of the two is still missing. The locked note needs a real
// true and no summary. A null or non-list tasks field passes the search on to the next name, but
// an empty list ends it, so "ignored" is not picked up.
TEST(FieldyItem, FieldsFromEveryCandidateShape) {
  const std::string locked =
      "Fieldy marked this conversation as locked, so its summary isn't available through the API.";
  struct Want {
    std::string title, summary, shortSummary, note;
    std::vector<std::string> actions;
  };
  struct Case {
    const char* json;
    Want want;
  } cases[] = {
      {R"({"id":"1","title":"T","summary":{"markdown":"# Heading"},"shortSummary":"S"})",
       {"T", "# Heading", "S", "", {}}},
      {R"({"id":"1","summary":{"text":"plain"},"short_summary":"plain"})",
       {"plain", "plain", "", "", {}}},
      {R"({"id":"1","overview":"Only an overview"})",
       {"Only an overview", "Only an overview", "", "", {}}},
      {R"({"id":"1","summary":"","content":"From content","overview":"Short"})",
       {"From content", "From content", "Short", "", {}}},
      {R"({"id":"1","locked":true})", {"Fieldy conversation", "", "", locked, {}}},
      {R"({"id":"1","locked":true,"summary":"Still here"})",
       {"Still here", "Still here", "", "", {}}},
      {R"({"id":"1","locked":"true"})", {"Fieldy conversation", "", "", "", {}}},
      {R"({"id":"1","name":"By name","summary":"## **A heading** that is long enough to need cutting somewhere past seventy, really"})",
       {"By name",
        "## **A heading** that is long enough to need cutting somewhere past seventy, really",
        "",
        "",
        {}}},
      {R"({"id":"1","summary":"## **A heading** that is long enough to need cutting somewhere past seventy, really"})",
       {"A heading that is long enough to need cutting somewhere past seventy\u2026",
        "## **A heading** that is long enough to need cutting somewhere past seventy, really",
        "",
        "",
        {}}},
      {R"({"id":"1","tasks":["  Call Sam ",{"text":"Book room"},{"title":"Send deck"},"",{"done":true},7,null]})",
       {"Fieldy conversation", "", "", "", {"Call Sam", "Book room", "Send deck"}}},
      {R"({"id":"1","tasks":null,"actionItems":"x","action_items":[{"description":"Later"}]})",
       {"Fieldy conversation", "", "", "", {"Later"}}},
      {R"({"id":"1","tasks":[],"action_items":["ignored"]})",
       {"Fieldy conversation", "", "", "", {}}},
      {R"({"id":"1","title":["x"],"summary":42,"startTime":true,"endTime":{"t":1}})",
       {"42", "42", "", "", {}}},
  };
  // The long heading has 76 characters once its marks are removed. The first 70 end in a comma and
  // a space, and the title drops both before the ellipsis.
  for (const auto& c : cases) {
    // The parsed reply is a temporary that is gone after this statement, so the item must not keep
    // views into it.
    std::optional<Item> item = fieldyItem(test::readReply(c.json).root());
    ASSERT_TRUE(item.has_value()) << c.json;
    EXPECT_EQ(item->source, "Fieldy");
    EXPECT_EQ(item->kind, "Conversation");
    EXPECT_EQ(item->title, c.want.title) << c.json;
    EXPECT_EQ(item->summary, c.want.summary) << c.json;
    EXPECT_EQ(item->shortSummary, c.want.shortSummary) << c.json;
    EXPECT_EQ(item->note, c.want.note) << c.json;
    EXPECT_EQ(item->actionItems, c.want.actions) << c.json;
  }
  // Without a usable id there is no key to tell repeats apart by, so no item is made, even when a
  // title is present.
  for (const char* unusable : {R"({"title":"no id"})", R"({"id":"  "})", R"({"id":null,"_id":[]})",
                               "[]", R"("id")", "null"}) {
    EXPECT_FALSE(fieldyItem(test::readReply(unusable).root()).has_value()) << unusable;
  }
  EXPECT_EQ(fieldyItem(test::readReply(R"({"id":1234})").root())->key, "fieldy:1234");
  // An empty id is passed over, and _id is tried before conversationId.
  EXPECT_EQ(fieldyItem(test::readReply(R"({"id":"","_id":"x","conversationId":"y"})").root())->key,
            "fieldy:x");
}

// A name is preferred to an email, and either may sit at the top level or inside "data" or "user".
// A reply with neither still counts as connected, because the service accepted the key.
TEST(FieldyTest, NamesTheAccountWhenItCan) {
  struct Case {
    std::string reply;
    std::string want;
  } cases[] = {
      {R"({"name":"Ann Lee","email":"ann@example.com"})", "Connected to Fieldy as Ann Lee."},
      {R"({"data":{"email":"ann@example.com"}})", "Connected to Fieldy as ann@example.com."},
      {R"({"user":{"name":" Bo "}})", "Connected to Fieldy as Bo."},
      {R"({"id":7})", "Connected to Fieldy."},
      {"[]", "Connected to Fieldy."},
  };
  for (const auto& c : cases) {
    FieldyFixture f;
    f.server.push(FakeReply::json(c.reply));
    Result<std::string> r = f.source.test(Context::background());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want);
    auto seen = f.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/public/v2/user/me");
    EXPECT_EQ(seen[0].query, "");
  }
  FieldyFixture f;
  // A 403 must give the same advice as the 401 in the paging test, since the user's remedy is the
  // same.
  f.server.push(FakeReply::json("{}", 403));
  Result<std::string> r = f.source.test(Context::background());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().friendlyMessage().value_or(""),
            "Fieldy didn't accept the key or sign-in. Open Settings, check the Fieldy details and "
            "press Test.");
}

}  // namespace
}  // namespace murmuro
