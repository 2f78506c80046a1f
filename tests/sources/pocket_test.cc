/*
 * Runs PocketSource against a scripted HTTP server on loopback and checks the items, requests,
 * pauses and progress lines that result. PocketFixture holds the pieces: serve() scripts list
 * pages and details and must come before fetch(), after which the server and the fake clock hold
 * the record to compare. The PocketItem test needs no server and turns single JSON texts into
 * items, while the PocketTest test queues one reply for the connection check.
 */
#include "sources/pocket.h"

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

// 1 to 7 March 2024 as a fetch gets it in a zone ten hours ahead of UTC.
const Timestamp kFrom = fromCivil(2024, 3, 1, 0, 0, 0, 0, 10 * 3600);
// The end is exclusive: this instant is 2024-03-07T14:00:00Z, and a recording that starts exactly
// then is left out.
const Timestamp kTo = fromCivil(2024, 3, 8, 0, 0, 0, 0, 10 * 3600);

// A fake Pocket: list pages by page number, details by path.
struct PocketFixture {
  // The server and the clock must be declared before the source, whose initializer uses both;
  // destruction runs in reverse, so the source goes first.
  FakeHttpServer server;
  FakeClock clock;
  PocketSource source{" pk-1 ", server.address() + "/api/v1", clock};
  std::vector<std::string> progress;

  // Pages are looked up by the "page" parameter and details by the path as sent, still
  // percent-encoded. A request without an entry gets 404.
  void serve(std::map<std::string, std::string> listPages,
             std::map<std::string, std::string> details = {}) {
    // The maps are captured by copy because the handler runs later, on the server's threads, when
    // these parameters are gone.
    server.setHandler([listPages, details](const SeenRequest& r) {
      const std::map<std::string, std::string>& table =
          r.path == "/api/v1/public/recordings" ? listPages : details;
      std::string key = r.path == "/api/v1/public/recordings" ? r.param("page") : r.path;
      auto it = table.find(key);
      if (it == table.end()) return FakeReply::json("{}", 404);
      if (std::optional<int> status = scriptedStatus(it->second))
        return FakeReply::json("", *status);
      return FakeReply::json(it->second);
    });
  }

  FetchResult fetch(const Timestamp& from = kFrom, const Timestamp& to = kTo) {
    return source.fetch(Context::background(), from, to,
                        [this](const std::string& line) { progress.push_back(line); });
  }
};

// Gives the first item with that key, or nullptr. The pointer leads into r.items, so r must
// outlive it unchanged.
const Item* find(const FetchResult& r, const std::string& key) {
  for (const Item& item : r.items) {
    if (item.key == key) return &item;
  }
  return nullptr;
}

// Of eight entries the bare text is dropped, "outside" starts at the exclusive end and the last
// has no id, so five items remain. "has" brings its summary in the list; the other four each need
// a detail. The number 42 becomes the key "pocket:42", and its start, 1709500000 in Unix seconds,
// is 2024-03-03T21:06:40Z, inside the range.
TEST(PocketFetch, ListsThenFillsMissingSummariesFromDetails) {
  PocketFixture f;
  f.serve(
      {{"1", R"({"data":[
           {"id":"has","title":"Listed","recording_at":"2024-03-01T09:00:00+10:00",
            "summarizations":[{"v2":{"summary":{"markdown":"Ready"}}}]},
           {"id":"wrapped","recording_at":"2024-03-02T09:00:00Z","duration":90},
           "not an object",
           {"id":"outside","recording_at":"2024-03-08T00:00:00+10:00"}],
         "pagination":{"has_more":true}})"},
       {"2", R"({"data":[
           {"id":"a/b?c","created_at":"2024-03-03T10:00:00Z","duration":60},
           {"id":42,"recorded_at":1709500000,"state":"processing"},
           {"id":"done","recording_at":"2024-03-04T00:00:00Z","state":"COMPLETED"},
           {"title":"no id"}]})"}},
      {{"/api/v1/public/recordings/wrapped",
        R"({"data":{"id":"wrapped","title":"From detail","summarizations":{"summary":"Detail text"}}})"},
       {"/api/v1/public/recordings/a%2Fb%3Fc",
        R"({"id":"a/b?c","recording_at":"2024-03-03T11:00:00Z","summarizations":"Bare text"})"},
       {"/api/v1/public/recordings/42", R"({"data":null,"id":42,"state":"ignored"})"},
       {"/api/v1/public/recordings/done", R"({"data":"not a recording"})"}});
  FetchResult r = f.fetch();
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  EXPECT_EQ(keys(r), (std::vector<std::string>{"pocket:has", "pocket:wrapped", "pocket:a/b?c",
                                               "pocket:42", "pocket:done"}));

  // This detail has neither a start nor a duration, so both stay as the list gave them, while
  // title and summary come from the detail.
  const Item* wrapped = find(r, "pocket:wrapped");
  EXPECT_EQ(wrapped->title, "From detail");
  EXPECT_EQ(wrapped->summary, "Detail text");
  EXPECT_EQ(rfc3339(wrapped->start), "2024-03-02T09:00:00Z");  // kept from the list
  ASSERT_TRUE(wrapped->end.has_value());
  EXPECT_EQ(secondsBetween(wrapped->start, *wrapped->end), 90);

  // Neither reply gives a title, so the summary text serves as one. The id is encoded in the path
  // but stays plain in the key.
  const Item* escaped = find(r, "pocket:a/b?c");
  EXPECT_EQ(escaped->title, "Bare text");
  EXPECT_EQ(rfc3339(escaped->start), "2024-03-03T11:00:00Z");  // the detail's own start
  // The note quotes the state from the list, "processing", not the "ignored" that stands beside
  // the null data in the detail.
  EXPECT_EQ(find(r, "pocket:42")->note,
            "Pocket hasn't finished this recording (processing), so it has no summary yet.");
  EXPECT_EQ(find(r, "pocket:42")->title, "Pocket recording");
  EXPECT_EQ(find(r, "pocket:done")->note, "Pocket has no summary for this recording.");
  EXPECT_EQ(find(r, "pocket:has")->note, "");

  auto seen = f.server.requests();
  ASSERT_EQ(seen.size(), 6u);  // two list pages, four details, none for "has" or "outside"
  // The dates are in UTC: the range starts at 14:00Z on 29 February, a day before the local date,
  // and ends at 14:00Z on 7 March.
  EXPECT_EQ(seen[0].query, "end_date=2024-03-07&limit=100&page=1&start_date=2024-02-29");
  EXPECT_EQ(seen[1].param("page"), "2");
  EXPECT_EQ(seen[2].path, "/api/v1/public/recordings/wrapped");
  EXPECT_EQ(seen[2].query, "include_summarizations=true&include_transcript=false");
  for (const auto& req : seen) EXPECT_EQ(req.headers.at("authorization"), "Bearer pk-1");
  // One pause lies between each two requests, lists and details alike, so six requests make five.
  EXPECT_EQ(f.clock.pauses(), std::vector<Clock::Duration>(5, 300ms));
  // The number is the place among the seven objects, not among the lookups: 1 ("has"), 3
  // ("outside") and 7 (no id) get no line.
  EXPECT_EQ(f.progress, (std::vector<std::string>{
                            "Pocket: reading the list of recordings, page 1\u2026",
                            "Pocket: reading the list of recordings, page 2\u2026",
                            "Pocket: reading summary 2 of 7\u2026",
                            "Pocket: reading summary 4 of 7\u2026",
                            "Pocket: reading summary 5 of 7\u2026",
                            "Pocket: reading summary 6 of 7\u2026",
                        }));
}

// An identifier of dots alone would climb the path: its dots are encoded,
// while a dot inside any other identifier stays.
TEST(PocketFetch, DetailPathsKeepDotsFromClimbing) {
  PocketFixture f;
  // Only the details carry titles, and the server finds them only under these exact spellings, so
  // the titles checked below prove how each path was encoded.
  f.serve(
      {{"1", R"({"data":[
           {"id":"..","recording_at":"2024-03-02T09:00:00Z"},
           {"id":".","recording_at":"2024-03-03T09:00:00Z"},
           {"id":"v1.2","recording_at":"2024-03-04T09:00:00Z"}]})"}},
      {{"/api/v1/public/recordings/%2E%2E",
        R"({"id":"..","title":"Two dots","summarizations":"x"})"},
       {"/api/v1/public/recordings/%2E", R"({"id":".","title":"One dot","summarizations":"x"})"},
       {"/api/v1/public/recordings/v1.2",
        R"({"id":"v1.2","title":"Version","summarizations":"x"})"}});
  FetchResult r = f.fetch();
  ASSERT_TRUE(r.err.ok()) << r.err.text();
  ASSERT_EQ(keys(r), (std::vector<std::string>{"pocket:..", "pocket:.", "pocket:v1.2"}));
  EXPECT_EQ(find(r, "pocket:..")->title, "Two dots");
  EXPECT_EQ(find(r, "pocket:.")->title, "One dot");
  EXPECT_EQ(find(r, "pocket:v1.2")->title, "Version");
}

TEST(PocketFetch, WidensTheRangeToUTCDatesAndKeepsTheLocalRange) {
  // The end date is that of the last moment before the exclusive end. At offset 0 the end is
  // midnight UTC on the 8th, which gives the 7th; at -5 it is 05:00Z on the 8th, which gives the
  // 8th.
  struct Case {
    int offsetHours;
    const char* start;
    const char* end;
  } cases[] = {{10, "2024-02-29", "2024-03-07"},
               {-5, "2024-03-01", "2024-03-08"},
               {0, "2024-03-01", "2024-03-07"}};
  for (const auto& c : cases) {
    Timestamp from = fromCivil(2024, 3, 1, 0, 0, 0, 0, c.offsetHours * 3600);
    Timestamp to = fromCivil(2024, 3, 8, 0, 0, 0, 0, c.offsetHours * 3600);
    PocketFixture f;
    // nlohmann makes an object of a braced list of name-value pairs and an array of other lists,
    // so "data" is an array of four objects. They start at each bound and one second before it.
    json page = {
        {"data",
         {{{"id", "first"}, {"recording_at", rfc3339(from)}, {"summarizations", "s"}},
          {{"id", "before"},
           {"recording_at", rfc3339(plusSeconds(from, -1))},
           {"summarizations", "s"}},
          {{"id", "last"}, {"recording_at", rfc3339(plusSeconds(to, -1))}, {"summarizations", "s"}},
          {{"id", "after"}, {"recording_at", rfc3339(to)}, {"summarizations", "s"}}}}};
    f.serve({{"1", page.dump()}});
    FetchResult r = f.fetch(from, to);
    EXPECT_EQ(keys(r), (std::vector<std::string>{"pocket:first", "pocket:last"})) << c.offsetHours;
    auto seen = f.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].param("start_date"), c.start) << c.offsetHours;
    EXPECT_EQ(seen[0].param("end_date"), c.end) << c.offsetHours;
  }
}

// Another page is read only when has_more is the JSON value true and the page held entries. A full
// page of 100, the limit asked for, is no reason by itself.
TEST(PocketFetch, ListPagingStops) {
  std::string hundred = "[";
  for (int i = 0; i < 100; ++i) {
    if (i > 0) hundred += ',';
    // The pieces join into {"id":"r0","summarizations":"s"}. With summaries in place no details
    // are requested, so requests count pages.
    hundred += R"({"id":"r)" + std::to_string(i) + R"(","summarizations":"s"})";
  }
  hundred += "]";
  struct Case {
    const char* name;
    std::string firstPage;
    std::size_t requests;
  } cases[] = {
      {"has_more with an empty list", R"({"data":[],"pagination":{"has_more":true}})", 1},
      {"a full page without has_more", R"({"data":)" + hundred + "}", 1},
      {"has_more as text", R"({"items":)" + hundred + R"(,"pagination":{"has_more":"true"}})", 1},
      {"has_more true", R"({"recordings":)" + hundred + R"(,"pagination":{"has_more":true}})", 2},
      {"no list", R"({"pagination":{"has_more":true}})", 1},
  };
  for (const auto& c : cases) {
    PocketFixture f;
    f.serve({{"1", c.firstPage}, {"2", R"({"data":[]})"}});
    FetchResult r = f.fetch();
    EXPECT_TRUE(r.err.ok()) << c.name << ": " << r.err.text();
    EXPECT_EQ(f.server.requests().size(), c.requests) << c.name;
  }

  // Every page claims there is more, so only the source's own limit ends the loop. The 499 pauses
  // of 300 ms, about two and a half minutes, pass at once on the fake clock.
  PocketFixture endless;
  endless.server.setHandler([](const SeenRequest&) {
    return FakeReply::json(
        R"({"data":[{"id":"same","summarizations":"s"}],"pagination":{"has_more":true}})");
  });
  FetchResult r = endless.fetch();
  // Reaching the limit is an error, yet the items read so far are kept, unlike after a failed list
  // page.
  EXPECT_EQ(errMessage(r.err),
            "Pocket had more than 500 pages for these dates, so reading stopped there, after 500 "
            "items. Pick fewer days to get the rest.");
  EXPECT_EQ(endless.server.requests().size(), 500u);
  EXPECT_EQ(r.items.size(), 500u);  // duplicates are not removed
}

// A failure while listing gives no items, even though page 1 held a complete recording. A failed
// detail keeps the items made before it and ends the fetch, so "c" yields nothing.
TEST(PocketFetch, FailuresKeepWhatWasMadeBefore) {
  PocketFixture listFails;
  listFails.serve(
      {{"1", R"({"data":[{"id":"a","summarizations":"s"}],"pagination":{"has_more":true}})"},
       {"2", "status:422"}});
  FetchResult r = listFails.fetch();
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.err.friendlyMessage().value_or(r.err.text()), "Pocket returned an error: code 422");

  PocketFixture detailFails;
  detailFails.serve({{"1", R"({"data":[{"id":"a","summarizations":"s"},{"id":"b"},{"id":"c"}]})"}},
                    {{"/api/v1/public/recordings/b", "status:401"}});
  r = detailFails.fetch();
  EXPECT_EQ(keys(r), std::vector<std::string>{"pocket:a"});
  EXPECT_EQ(r.err.friendlyMessage().value_or(r.err.text()),
            "Pocket didn't accept the key or sign-in. Open Settings, check the Pocket details and "
            "press Test.");
}

// Members of a summary object are visited in name order, so "a" comes before "b"; in an array,
// elements that are not objects are skipped. Repeats are dropped separately among summaries and
// among actions, so "Same" may appear in both. A missing title is taken from the summary's first
// line without its heading mark, or else is "Pocket recording".
TEST(PocketItem, DurationsSummariesAndActions) {
  struct Want {
    std::string title, summary;
    std::vector<std::string> actions;
    double endAfter;  // seconds after Start; -1 for no End
  };
  // Durations may be numbers or numeric text, and large ones are read as milliseconds: 90 and
  // 90000 both give 90 seconds, and 3e14 gives 3e11. Zero, negative or unreadable values, or a
  // missing start, leave the end unset.
  struct Case {
    const char* json;
    Want want;
  } cases[] = {
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":90})",
       {"Pocket recording", "", {}, 90}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":90000})",
       {"Pocket recording", "", {}, 90}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":"12.5"})",
       {"Pocket recording", "", {}, 12.5}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":0})",
       {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":-4})",
       {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":"long"})",
       {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":[90]})",
       {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","duration":90})", {"Pocket recording", "", {}, -1}},
      // Beyond the span of years 1 to 9999 no end can be reckoned.
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":1e300})",
       {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":"9.3e21"})",
       {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","recording_at":"2024-03-01T00:00:00Z","duration":3e14})",
       {"Pocket recording", "", {}, 3e11}},
      {R"({"id":"1","summarizations":{"v2":{"summary":{"markdown":"# V2 title\nbody"},"actionItems":{"items":[{"text":"Do it"}]}}}})",
       {"V2 title", "# V2 title\nbody", {"Do it"}, -1}},
      {R"({"id":"1","summarizations":{"b":{"summary":"Second"},"a":{"markdown":"First"}}})",
       {"First", "First\n\nSecond", {}, -1}},
      {R"({"id":"1","title":"Kept","summarizations":"Just text"})", {"Kept", "Just text", {}, -1}},
      {R"({"id":"1","summarizations":[
           {"summary":{"text":"Same"},"actionItems":["Call","Same"]},
           {"content":"Same","action_items":["Call",{"task":"Email"},""]},
           {"v1":{"summary":"Old style"}},
           7, null, "bare"]})",
       {"Same", "Same\n\nOld style", {"Call", "Same", "Email"}, -1}},
      {R"({"id":"1","summarizations":{"summary":null}})", {"Pocket recording", "", {}, -1}},
      {R"({"id":"1","summarizations":12})", {"Pocket recording", "", {}, -1}},
  };
  for (const auto& c : cases) {
    Item item = pocketItem(test::readReply(c.json).root());
    EXPECT_EQ(item.key, "pocket:1") << c.json;
    EXPECT_EQ(item.title, c.want.title) << c.json;
    EXPECT_EQ(item.summary, c.want.summary) << c.json;
    EXPECT_EQ(item.actionItems, c.want.actions) << c.json;
    EXPECT_EQ(item.end.has_value(), c.want.endAfter >= 0) << c.json;
    if (item.end) {
      EXPECT_DOUBLE_EQ(secondsBetween(item.start, *item.end), c.want.endAfter) << c.json;
    }
    EXPECT_TRUE(item.shortSummary.empty());
  }
  Item nothing = pocketItem(test::readReply("[]").root());
  EXPECT_EQ(nothing.id, "");
  EXPECT_EQ(nothing.source, "Pocket");
  EXPECT_EQ(nothing.kind, "Recording");
}

// The total is read only inside "pagination", as a number or numeric text; a total at the top
// level is ignored.
TEST(PocketTest, ReportsTheTotalWhenGiven) {
  struct Case {
    std::string reply;
    std::string want;
  } cases[] = {
      {R"({"data":[],"pagination":{"total":1}})",
       "Connected to Pocket. Your account has 1 recordings."},
      {R"({"pagination":{"total":"250"}})",
       "Connected to Pocket. Your account has 250 recordings."},
      {R"({"data":[],"pagination":{}})", "Connected to Pocket."},
      {R"({"total":5})", "Connected to Pocket."},
  };
  for (const auto& c : cases) {
    PocketFixture f;
    f.server.push(FakeReply::json(c.reply));
    Result<std::string> r = f.source.test(Context::background());
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want);
    auto seen = f.server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/v1/public/recordings");
    // One entry is enough, since the count comes from the total: the first case has an empty list
    // and still reports 1.
    EXPECT_EQ(seen[0].query, "limit=1");
  }
}

}  // namespace
}  // namespace murmuro
