/*
 * Runs the fetch calls and the job behind them inside one process and compares their JSON replies,
 * often byte for byte. A test of the calls makes an App of its own, then gets a job either by
 * sending a body to handleFetch or by passing FakeSource doubles to start() after installJob has
 * made the job current. Sources run on other threads, so tests poll the job's snapshot or wait for
 * its end before they judge results. A finished job shows its items in two places, its own reply
 * and the App's store, and tests check both, because a replaced job may fill only the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/json_text.h"
#include "fonts/font_source.h"
#include "shell/fetch_api.h"
#include "shell/fetch_job.h"
#include "sources/demo_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_zone.h"

namespace murmuro {
namespace {

using std::chrono::seconds;

// An App that is never destroyed: a replaced job runs to its end on its own
// and may still be finishing when its test is over, as in the real program,
// where the App lives for the whole run.
// Its settings file is named in a folder of this run's own; none is written.
App& newApp(Settings settings = {}) {
  // The vector is reached through a pointer that is not deleted, so no static destructor frees the
  // Apps at exit. Each App sits behind its own unique_ptr, which keeps a returned reference valid
  // when the vector grows for a later test. The push_back takes no lock, so call this from the
  // test's main thread.
  static auto* apps = new std::vector<std::unique_ptr<App>>;
  static const test::TempDir folder;
  const std::filesystem::path path = folder.path() / "settings.json";
  // The Apps share one settings path but not their settings: each store starts from the Settings
  // value handed to it here, so a test chooses its switches through the argument.
  apps->push_back(std::make_unique<App>(std::string(48, 'a'),
                                        std::make_unique<SettingsStore>(path, std::move(settings)),
                                        realClock()));
  return *apps->back();
}

// A fetch has the App prepare the fonts on a thread of its own, and these
// Apps are never destroyed, so nothing joins that thread. At exit HarfBuzz
// frees what it made there. Preparing the fonts once more on the main
// thread waits for that work (the same locks and once flags) and so orders
// it before the exit.
class FontsPreparedBeforeExit : public ::testing::Environment {
 public:
  void TearDown() override { prepareFonts(); }
};
// The call runs while statics are initialised, before the tests start, and the constant is there
// to make it happen. GoogleTest takes ownership of the environment and deletes it itself.
const auto* const fontsPrepared = ::testing::AddGlobalTestEnvironment(new FontsPreparedBeforeExit);

Settings sampleSettings() {
  Settings s;
  s.sampleData = true;
  return s;
}

// Sets just the body and leaves the other members at their defaults. A test that needs a cut-off
// body or a cancelled context changes the returned request before it is sent.
ApiRequest request(std::string body) {
  ApiRequest req;
  req.body = std::move(body);
  return req;
}

std::string text(const ApiReply& reply) { return jsonText(reply); }

// A reply written as text: its pieces joined, without its line feed, and
// parsed back for its members.
std::string joined(const ApiReplyText& reply) {
  std::string all;
  for (std::string_view piece : reply->pieces) all += piece;
  return all;
}
// Checks the closing line feed and takes it off, so that tests can compare with plain JSON. An
// empty reply fails the check but does no further harm: the length wraps to the largest size and
// substr then gives an empty string.
std::string text(const ApiReplyText& reply) {
  std::string all = joined(reply);
  EXPECT_TRUE(all.ends_with('\n'));
  return all.substr(0, all.size() - 1);
}
ApiReply parsed(const ApiReplyText& reply) { return parseOrderedJSON(joined(reply)); }

// Waits until `job` has stored its result; fails the test after a minute.
void waitForEnd(const std::shared_ptr<FetchJob>& job) {
  // The steady clock does not jump when the system time is changed, so the minute is a real one.
  auto limit = std::chrono::steady_clock::now() + seconds(60);
  while (job->running()) {
    if (std::chrono::steady_clock::now() > limit) {
      // ADD_FAILURE records the failure without throwing, and the return leaves just this helper.
      // The calling test carries on with a job that is still running, so more failures may follow
      // this one.
      ADD_FAILURE() << "the job did not end";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Gives the keys the App holds outside any reply. Being a set, it drops order and would hide
// repeated keys, so tests that care about either look at the refs or at replyKeys.
std::set<std::string> mapKeys(App& app) {
  std::set<std::string> keys;
  for (const Item* item : app.everyItem().refs) keys.insert(item->key);
  return keys;
}

std::vector<std::string> replyKeys(const ApiReply& snapshot) {
  std::vector<std::string> keys;
  // The items are null when the poller already has them, and the result is then an empty list, the
  // same as for an empty array. The member itself has to be present, since reading a missing key
  // of a const JSON object is undefined.
  if (!snapshot["items"].is_array()) return keys;
  for (const auto& item : snapshot["items"]) keys.push_back(item["key"].get<std::string>());
  return keys;
}

// Waits, for at most half a minute, until `signal` is cancelled.
bool waitFor(const Context& signal) {
  // Turns the outcome round: true means the signal came, false means the half minute ran out.
  // Tests use a cancellable Context as a one-shot flag between threads, and this is the waiting
  // side of it.
  return !signal.waitUntil(std::chrono::steady_clock::now() + seconds(30)).ok();
}

// A source double whose Fetch runs a function of the test's choosing.
class FakeSource : public Source {
 public:
  using Body = std::function<FetchResult(const Context&, const Progress&)>;
  FakeSource(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {}
  // The two timestamps are ignored, so the day that start() passes has no influence on what a
  // double returns. The body runs on a thread of the job, so whatever it captures by reference
  // must live until the job has ended; tests wait for the job before their locals go.
  FetchResult fetch(const Context& ctx, const Timestamp&, const Timestamp&,
                    const Progress& progress) override {
    return body_(ctx, progress);
  }
  std::string name() const override { return name_; }
  Result<std::string> test(const Context&) override { return std::string("fine"); }

 private:
  std::string name_;
  Body body_;
};

// Fixed once at start-up, in the time zone in force at that moment. Items made by item() count
// their minutes from here.
const Timestamp kDay = localMidnight(2025, 3, 4);

// Makes an item from little: the key also serves as id, and as title unless one is given. For
// example item("slow:1", 15) starts 900 seconds after kDay and is titled "slow:1".
Item item(const std::string& key, int minutes = 0, const std::string& title = "") {
  Item it;
  it.key = key;
  it.id = key;
  it.title = title.empty() ? key : title;
  it.start = plusSeconds(kDay, minutes * 60);
  return it;
}

// Makes a job current the way the fetch call does, without starting it.
std::shared_ptr<FetchJob> installJob(App& app) {
  auto job = std::make_shared<FetchJob>(Context::background().withCancel());
  app.replaceJob(job);
  return job;
}

// Takes the sources one by one because unique_ptr cannot be copied out of a braced list. The fold
// moves them in from left to right, so the order of the arguments is the order in the reply's
// "sources", whichever of them finishes first.
template <class... Sources>
void start(App& app, const std::shared_ptr<FetchJob>& job, Sources... sources) {
  std::vector<std::unique_ptr<Source>> list;
  (list.push_back(std::move(sources)), ...);
  startFetchJob(app, job, std::move(list), kDay, addLocalDays(kDay, 1));
}

std::unique_ptr<Source> fake(std::string name, FakeSource::Body body) {
  return std::make_unique<FakeSource>(std::move(name), std::move(body));
}

// --- Dates and sources ---

TEST(ParseRange, ReadsOnlyRealDatesWrittenInFull) {
  struct Case {
    const char* from;
    const char* to;
    const char* error;  // "" when the range is fine
  };
  // The start date is judged first, then the end date, then their order, so an empty start with
  // "rubbish" as the end gets the start's message. 29 February passes for 2024, a leap year, and
  // fails for 2025. Spaces, a sign, missing zeros and a trailing time are refused and not trimmed
  // or read leniently.
  const Case cases[] = {
      {"2025-03-04", "2025-03-04", ""},
      {"2024-02-29", "2024-03-01", ""},
      {"2025-03-04", "2025-03-03", "The end date is before the start date."},
      {"", "2025-03-04", "Pick a start date."},
      {"", "", "Pick a start date."},
      {"", "rubbish", "Pick a start date."},
      {"2025-03-04", "", "Pick an end date."},
      {"2025-02-30", "2025-03-01", "Pick a start date."},
      {"2025-02-28", "2025-02-29", "Pick an end date."},
      {"2025-2-3", "2025-02-03", "Pick a start date."},
      {" 2025-02-03", "2025-02-03", "Pick a start date."},
      {"2025-02-03x", "2025-02-03", "Pick a start date."},
      {"2025-02-03", "2025-02-03 ", "Pick an end date."},
      {"2025/02/03", "2025-02-03", "Pick a start date."},
      {"+025-02-03", "2025-02-03", "Pick a start date."},
      {"2025-13-01", "2025-02-03", "Pick a start date."},
      {"2025-00-10", "2025-02-03", "Pick a start date."},
      {"2025-01-00", "2025-02-03", "Pick a start date."},
      {"2025-02-03", "2025-02-03T00:00", "Pick an end date."},
      {"2025-02-03", "20250203", "Pick an end date."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("from \"") + c.from + "\", to \"" + c.to + "\"");
    Result<DateRange> range = parseRange(c.from, c.to);
    if (*c.error == '\0') {
      EXPECT_TRUE(range.ok()) << errMessage(range.error());
    } else {
      ASSERT_FALSE(range.ok());
      EXPECT_TRUE(range.error().is(Error::Kind::kFriendly));
      EXPECT_EQ(errMessage(range.error()), c.error);
    }
  }
  Result<DateRange> one = parseRange("2025-03-04", "2025-03-04");
  ASSERT_TRUE(one.ok());
  // The end of the range is exclusive. The chosen end date counts in full, so the range stops at
  // the midnight after it, and one date given twice makes one whole day.
  EXPECT_EQ(one->from, localMidnight(2025, 3, 4));
  EXPECT_EQ(one->to, localMidnight(2025, 3, 5));
}

#ifndef _WIN32
TEST(ParseRange, EndsAtTheNextLocalMidnightAcrossDaylightSaving) {
  struct Case {
    const char* zone;
    const char* from;
    const char* to;
    const char* start;
    const char* end;
  };
  // The end must be found by calendar day and not by adding 24 hours per day. Berlin's 30 March
  // 2025 has 23 hours, so adding 24 would land at 01:00 on the 31st. The two New York days last 49
  // hours together, from 04:00 UTC on the 1st to 05:00 UTC on the 3rd.
  const Case cases[] = {
      {"UTC", "2024-12-31", "2024-12-31", "2024-12-31T00:00:00Z", "2025-01-01T00:00:00Z"},
      {"Europe/Berlin", "2025-03-30", "2025-03-30", "2025-03-30T00:00:00+01:00",
       "2025-03-31T00:00:00+02:00"},
      {"America/New_York", "2025-11-01", "2025-11-02", "2025-11-01T00:00:00-04:00",
       "2025-11-03T00:00:00-05:00"},
      // Midnight does not exist there that day: the day starts at 01:00.
      {"America/Santiago", "2024-09-07", "2024-09-07", "2024-09-07T00:00:00-04:00",
       "2024-09-08T01:00:00-03:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.from + " to " + c.to);
    // Must be in place before parseRange is called, since that is when local midnights are worked
    // out. It lasts for one turn of the loop, so each case has its own zone.
    test::ScopedZone zone(c.zone);
    Result<DateRange> range = parseRange(c.from, c.to);
    ASSERT_TRUE(range.ok());
    EXPECT_EQ(rfc3339(range->from), c.start);
    EXPECT_EQ(rfc3339(range->to), c.end);
  }
}
#endif

TEST(SourceFor, ChecksTheSettingsInOrder) {
  struct Case {
    const char* label;
    // Changes a default Settings value, so that a case names just what differs from the defaults.
    // With nothing changed, Bee works through its helper, while Fieldy and Pocket lack their keys.
    std::function<void(Settings&)> set;
    const char* name;
    const char* error;  // "" when a source is made
    bool sample;
  };
  const auto none = [](Settings&) {};
  // The order of the checks decides which message the user sees. Sample data comes first and takes
  // any name, even "Zed". For Bee the missing token is reported before the two switches, so with
  // both faults present the token message wins.
  const Case cases[] = {
      {"sample data, any name", [](Settings& s) { s.sampleData = true; }, "Zed", "", true},
      {"sample data before keys", [](Settings& s) { s.sampleData = true; }, "Fieldy", "", true},
      {"Bee helper by default", none, "Bee", "", false},
      {"Bee token missing", [](Settings& s) { s.beeMode = "token"; }, "Bee",
       "Add your Bee token in Settings first, or switch Bee to the Bee helper.", false},
      {"Bee token missing comes before the switches",
       [](Settings& s) {
         s.beeMode = "token";
         s.beeConversations = s.beeDaily = false;
       },
       "Bee", "Add your Bee token in Settings first, or switch Bee to the Bee helper.", false},
      {"Bee helper, nothing ticked", [](Settings& s) { s.beeConversations = s.beeDaily = false; },
       "Bee", "In Settings, tick Bee conversations, Bee daily summaries, or both.", false},
      {"Bee token, daily only",
       [](Settings& s) {
         s.beeMode = "token";
         s.beeToken = "a-bee-token";
         s.beeConversations = false;
         s.beeDaily = true;
       },
       "Bee", "", false},
      {"Bee token with spaces around it",
       [](Settings& s) {
         s.beeMode = "token";
         s.beeToken = " tk ";
       },
       "Bee", "", false},
      {"Fieldy without key", none, "Fieldy", "Add your Fieldy API key in Settings first.", false},
      {"Fieldy with key", [](Settings& s) { s.fieldyKey = "a-fieldy-key"; }, "Fieldy", "", false},
      {"Pocket without key", none, "Pocket", "Add your Pocket API key in Settings first.", false},
      {"Pocket with key", [](Settings& s) { s.pocketKey = "a-pocket-key"; }, "Pocket", "", false},
      {"names are exact", [](Settings& s) { s.fieldyKey = "a-fieldy-key"; }, "fieldy",
       "Unknown service \"fieldy\".", false},
      {"empty name", none, "", "Unknown service \"\".", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Settings settings;
    c.set(settings);
    Result<std::unique_ptr<Source>> source = sourceFor(settings, c.name);
    if (*c.error == '\0') {
      ASSERT_TRUE(source.ok()) << errMessage(source.error());
      EXPECT_EQ((*source)->name(), c.name);
      // The name alone cannot tell sample data from a real service, because the sample source
      // answers to whatever name was asked for. The type of the object is what shows which one was
      // made.
      EXPECT_EQ(dynamic_cast<DemoSource*>(source->get()) != nullptr, c.sample);
    } else {
      ASSERT_FALSE(source.ok());
      EXPECT_TRUE(source.error().is(Error::Kind::kFriendly));
      EXPECT_EQ(errMessage(source.error()), c.error);
    }
  }
}

TEST(SourceFor, QuotesAnUnknownNameSafely) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"Fitbit", R"("Fitbit")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b)", R"("a\\b")"},
      {"tab\there\r\n", R"("tab\there\r\n")"},
      {"\x1b[31mred", R"("\x1b[31mred")"},
      {std::string("a\0b", 3), R"("a\x00b")"},
      {"\x7f", R"("\x7f")"},
      {"caf\xC3\xA9 \xE2\x80\xA6", "\"caf\xC3\xA9 \xE2\x80\xA6\""},
      {"bad \xFF byte", R"("bad \xff byte")"},
      {"\xC2\x85", R"("\u0085")"},  // a C1 control
      {"abc\xE2\x80\xAE"
       "fed",
       R"("abc\u202efed")"},  // right-to-left override
      {"\xE2\x80\xA8", R"("\u2028")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    // The settings must be the defaults here: with sample data on, any name would be accepted and
    // there would be no message to look at.
    Result<std::unique_ptr<Source>> source = sourceFor(Settings{}, c.name);
    ASSERT_FALSE(source.ok());
    EXPECT_EQ(errMessage(source.error()), "Unknown service " + c.quoted + ".");
  }
}

// --- The calls ---

TEST(FetchCalls, BeforeAnyFetch) {
  App& app = newApp();
  // Without a job the reply has just these two members and no progress, problems or sources.
  // expectWhole relies on that to recognise this state.
  EXPECT_EQ(text(handleJob(app, request("{}"))), R"({"items":[],"running":false})");
  EXPECT_EQ(text(handleCancel(app, request("{}"))), R"({"ok":true})");
  EXPECT_EQ(app.currentJob(), nullptr);
}

TEST(FetchCalls, RefusedFetchKeepsTheCurrentJobAndItems) {
  App& app = newApp();
  // The test keeps this context beside the job so that, after each refusal, it can see whether the
  // job was cancelled. The job is never started; it just has to remain the current one.
  Context keptCtx = Context::background().withCancel();
  auto kept = std::make_shared<FetchJob>(keptCtx);
  app.replaceJob(kept);
  // The items are stored in the name of a job, so this follows replaceJob. They stand for an
  // earlier fetch that the user still has on screen.
  app.storeItems(kept.get(), std::make_shared<const std::vector<Item>>(1, item("old:1")));

  struct Case {
    const char* body;
    const char* error;
  };
  // Dates are checked before services, and services in the order given, up to the first that
  // fails. In the list of three, Bee passes with default settings, Fieldy stops the call and
  // Pocket's missing key is not mentioned. A value of the wrong type counts as absent: a numeric
  // date is no date, a string in place of the list is no service, and the 7 is read as an empty
  // name.
  const Case cases[] = {
      {"", "Pick a start date."},
      {"not json", "Pick a start date."},
      {"{}", "Pick a start date."},
      {R"(["2025-03-04"])", "Pick a start date."},
      {R"({"sources":[]})", "Pick a start date."},
      {R"({"from":20250304,"to":"2025-03-04","sources":["Bee"]})", "Pick a start date."},
      {R"({"from":"2025-03-04","to":"2025-03-04"})", "Tick at least one service."},
      {R"({"from":"2025-03-04","to":"2025-03-04","sources":[]})", "Tick at least one service."},
      {R"({"from":"2025-03-04","to":"2025-03-04","sources":"Bee"})", "Tick at least one service."},
      {R"({"from":"2025-03-05","to":"2025-03-04","sources":["Bee"]})",
       "The end date is before the start date."},
      {R"({"from":"2025-03-04","to":"2025-03-04","sources":["Fieldy"]})",
       "Add your Fieldy API key in Settings first."},
      {R"({"from":"2025-03-04","to":"2025-03-04","sources":["Bee","Fieldy","Pocket"]})",
       "Add your Fieldy API key in Settings first."},
      {R"({"from":"2025-03-04","to":"2025-03-04","sources":["Bee",7]})", "Unknown service \"\"."},
      {R"({"from":"2025-03-04","to":"2025-03-04","sources":["<b>"]})", "Unknown service \"<b>\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ApiReply reply = handleFetch(app, request(c.body));
    // Built as JSON and written by jsonText, so that a message with quotes or angle brackets gets
    // the same escapes as the reply it is compared with.
    nlohmann::ordered_json expected = {{"error", c.error}};
    EXPECT_EQ(text(reply), jsonText(expected));
    EXPECT_EQ(app.currentJob(), kept);
    EXPECT_FALSE(keptCtx.done());
    EXPECT_EQ(mapKeys(app), std::set<std::string>{"old:1"});
  }

  // Whatever follows the first value is ignored.
  EXPECT_EQ(text(handleFetch(
                app, request(R"({"from":"2025-03-04","to":"2025-03-04","sources":["Pocket"]} x)"))),
            R"({"error":"Add your Pocket API key in Settings first."})");

  // The text is complete and would otherwise start a fetch. With bodyOk false it is not used at
  // all, so the first thing found missing is the start date.
  ApiRequest cutOff = request(R"({"from":"2025-03-04","to":"2025-03-04","sources":["Bee"]})");
  cutOff.bodyOk = false;
  EXPECT_EQ(text(handleFetch(app, cutOff)), R"({"error":"Pick a start date."})");
  EXPECT_EQ(app.currentJob(), kept);
}

TEST(FetchCalls, SampleWeekFromThreeServices) {
  App& app = newApp(sampleSettings());
  ApiReply started = handleFetch(
      app,
      request(R"({"sources":["Bee","Fieldy","Pocket"],"from":"2025-03-03","to":"2025-03-09"})"));
  EXPECT_EQ(text(started), R"({"ok":true})");
  // handleFetch makes the job current before it answers, so the job can be taken here without
  // waiting.
  std::shared_ptr<FetchJob> job = app.currentJob();
  ASSERT_NE(job, nullptr);
  waitForEnd(job);

  const ApiReplyText reply = handleJob(app, request(""));
  ApiReply snapshot = parsed(reply);
  // Twelve items for the week: five from Bee, its daily summary among them, three from Fieldy and
  // four from Pocket. They are in order of start, so the services are mixed and not one after
  // another.
  const std::vector<std::string> sorted{
      "sample:demo-Bee-0",    "sample:demo-Pocket-0", "sample:bee-daily",
      "sample:demo-Fieldy-1", "sample:demo-Bee-2",    "sample:demo-Pocket-2",
      "sample:demo-Fieldy-3", "sample:demo-Bee-4",    "sample:demo-Pocket-4",
      "sample:demo-Fieldy-5", "sample:demo-Bee-6",    "sample:demo-Pocket-6"};
  EXPECT_EQ(replyKeys(snapshot), sorted);
  EXPECT_EQ(mapKeys(app), std::set<std::string>(sorted.begin(), sorted.end()));
  const std::string body = text(reply);
  // Parsing the reply and writing it again must give the same bytes, which ties the program's own
  // writing of replies to the JSON library's.
  EXPECT_EQ(body, jsonText(snapshot));
  // Searching backwards from position 0 can match at the very start and nowhere else, so this is a
  // test of the prefix. The body is printed when it fails.
  EXPECT_EQ(body.rfind(R"({"arrived":3,"items":[{"key":"sample:demo-Bee-0","source":"Bee",)", 0),
            0u)
      << body;
  // No problem is written as null and not as an empty list, and finished work leaves the progress
  // text empty. The sources keep the order of the request.
  const std::string tail =
      R"(],"problems":null,"progress":"","running":false,"sources":[{"name":"Bee","state":"done"},)"
      R"({"name":"Fieldy","state":"done"},{"name":"Pocket","state":"done"}]})";
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  // The finished job's reply was written once: every poll shares its bytes.
  EXPECT_EQ(handleJob(app, request("")).get(), reply.get());
}

TEST(FetchCalls, SameServiceTwiceFetchesTwice) {
  App& app = newApp(sampleSettings());
  ASSERT_EQ(
      text(handleFetch(
          app, request(R"({"sources":["Bee","Bee"],"from":"2025-03-03","to":"2025-03-09"})"))),
      R"({"ok":true})");
  waitForEnd(app.currentJob());
  std::vector<std::string> keys = replyKeys(parsed(handleJob(app, request(""))));
  // Five Bee items for the week, fetched twice, make ten in the reply, which does not merge equal
  // keys. The App finds items by key, so it holds five.
  EXPECT_EQ(keys.size(), 10u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "sample:demo-Bee-4"), 2);
  EXPECT_EQ(mapKeys(app).size(), 5u);
}

TEST(TestCall, AnswersWithOkAndMessage) {
  App& sample = newApp(sampleSettings());
  const std::string sampleOk =
      R"({"message":"Sample data is switched on, so no real connection is needed.","ok":true})";
  // The worst request for this call: an unknown service and a context that is already cancelled.
  // With sample data on, neither matters, and nor does a body that is not JSON, because the answer
  // is given without looking at them.
  ApiRequest gone = request(R"({"source":"Nope"})");
  gone.ctx = Context::background().withCancel();
  gone.ctx.cancel();
  for (const ApiRequest& req : {request(R"({"source":"Fieldy"})"), request("not json"), gone}) {
    SCOPED_TRACE(req.body);
    EXPECT_EQ(text(handleTest(sample, req)), sampleOk);
  }

  App& real = newApp();
  EXPECT_EQ(text(handleTest(real, request(R"({"source":"Fieldy"})"))),
            R"({"message":"Add your Fieldy API key in Settings first.","ok":false})");
  // A list where a name is expected is read as an empty name, as in a fetch.
  EXPECT_EQ(text(handleTest(real, request(R"({"source":["Bee"]})"))),
            R"({"message":"Unknown service \"\".","ok":false})");
}

// --- The job ---

// The preview is the blocks of the item's own document, found among the
// running job's items and then among the App's.
TEST(PreviewCall, BlocksOfTheItemsDocumentWhileAndAfterTheJob) {
  App& app = newApp();
  std::shared_ptr<FetchJob> job = installJob(app);
  Item quick = item("quick:1", 10, "Quick one");
  quick.summary = "## Points\n\n- **one**\n\n---";
  // Slow keeps the job running until it is cancelled, so the first preview has to come from the
  // job, while Quick's item is ready at once. Slow returns the context's error, which makes its
  // end count as a stop.
  start(app, job,
        fake("Slow",
             [](const Context& ctx, const Progress&) {
               ctx.wait();
               return FetchResult{{}, ctx.err()};
             }),
        fake("Quick", [&](const Context&, const Progress&) {
          return FetchResult{{quick}, Error()};
        }));
  // Waits until one source's block has been added. Before that the job has no item to preview, and
  // the key would be reported as gone.
  while (parsed(job->snapshot())["arrived"] != 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string want =
      R"({"blocks":[{"kind":"title","runs":[{"text":"Quick one","bold":false,"italic":false}],"num":0,"indent":0},)";
  const std::string during = text(handlePreview(app, request(R"({"key":"quick:1"})")));
  EXPECT_EQ(during.rfind(want, 0), 0u) << during;
  for (const char* part : {R"("kind":"h1")", R"({"text":"one","bold":true,"italic":false})",
                           R"("kind":"li")", R"({"kind":"hr","runs":[])"})
    EXPECT_NE(during.find(part), std::string::npos) << part << " in " << during;
  EXPECT_EQ(
      text(handlePreview(app, request(R"({"key":"none"})"))),
      R"({"error":"This conversation is no longer in the list. Press Show conversations again."})");
  job->cancel();
  waitForEnd(job);
  // The job has ended, so the item now comes from the App. The same bytes show that the user sees
  // no change when the list moves there.
  EXPECT_EQ(text(handlePreview(app, request(R"({"key":"quick:1"})"))), during);
}

// The ordered merge: by start, equal starts in the blocks' order, then in
// each block's own.
TEST(MergeInOrder, StartsThenBlocksThenPlaces) {
  const std::vector<Item> a{item("a0", 10), item("a1", 5), item("a2", 10)};
  const std::vector<Item> b{item("b0", 10), item("b1", 0)};
  const std::vector<Item> none;
  struct Case {
    const char* label;
    std::vector<const std::vector<Item>*> blocks;
    std::vector<ItemAt> want;
  };
  // Each wanted pair is the block's number and the place in it. With a at 10, 5, 10 and b at 10,
  // 0, the order is b1, a1, a0, a2, b0: the three that start at 10 follow the blocks, then their
  // places. In the last case the empty block still takes number 1, so a's items are numbered 2.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"an empty block", {&none}, {}},
      {"one block, sorted stably", {&a}, {{0, 1}, {0, 0}, {0, 2}}},
      {"two blocks", {&a, &b}, {{1, 1}, {0, 1}, {0, 0}, {0, 2}, {1, 0}}},
      {"the same two the other way", {&b, &none, &a}, {{0, 1}, {2, 1}, {0, 0}, {2, 0}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(mergeInOrder(c.blocks), c.want);
  }
}

// A fast source's items are in the reply while a slow one is still read,
// and a poller that has them is not sent them again; the App's items change
// only when the job ends.
TEST(FetchJob, ItemsOfFinishedSourcesWhileTheJobRuns) {
  App& app = newApp();
  std::shared_ptr<FetchJob> job = installJob(app);
  EXPECT_EQ(text(job->snapshot()),
            "{\"arrived\":0,\"items\":[],\"problems\":null,\"progress\":\"Starting\u2026\","
            "\"running\":true,\"sources\":[]}");

  start(app, job,
        fake("Slow",
             [&](const Context& ctx, const Progress& progress) {
               progress("Slow: reading page 1\u2026");
               ctx.wait();
               // Returns an item together with an error, as a service does that fails on a later
               // page. The item must be kept, and the cancellation must still be recognised under
               // the added words.
               return FetchResult{{item("slow:1", 15)}, ctx.err().wrap("reading page 2")};
             }),
        fake("Quick", [](const Context&, const Progress&) {
          return FetchResult{{item("quick:2", 20), item("quick:1", 10)}, Error()};
        }));
  while (parsed(job->snapshot())["arrived"] != 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ApiReply during = parsed(handleJob(app, request("")));
  // Quick returned its items with the later one first, so the reply has sorted them already while
  // the job runs.
  EXPECT_EQ(replyKeys(during), (std::vector<std::string>{"quick:1", "quick:2"}));
  EXPECT_EQ(text(during["sources"]),
            R"([{"name":"Slow","state":"reading"},{"name":"Quick","state":"done"}])");
  EXPECT_EQ(during["running"], true);
  EXPECT_TRUE(mapKeys(app).empty());
  // The poller says how many blocks it has. With 1 it is up to date and gets null, which tells it
  // to keep its list, whereas an empty array would mean that there are no items. With 0 it gets
  // the whole list.
  EXPECT_TRUE(parsed(handleJob(app, request(R"({"arrived":1})")))["items"].is_null());
  EXPECT_EQ(replyKeys(parsed(handleJob(app, request(R"({"arrived":0})")))),
            (std::vector<std::string>{"quick:1", "quick:2"}));

  EXPECT_EQ(text(handleCancel(app, request(""))), R"({"ok":true})");
  waitForEnd(job);
  // Even a poller that claims both blocks gets the full list once the job has ended, now with
  // Slow's 00:15 item between Quick's two.
  ApiReply after = parsed(handleJob(app, request(R"({"arrived":2})")));
  EXPECT_EQ(replyKeys(after), (std::vector<std::string>{"quick:1", "slow:1", "quick:2"}));
  EXPECT_EQ(text(after["problems"]), R"(["Stopped."])");
  EXPECT_EQ(text(after["sources"]),
            R"([{"name":"Slow","state":"stopped"},{"name":"Quick","state":"done"}])");
  EXPECT_EQ(after["progress"], "");
  EXPECT_EQ(after["running"], false);
  EXPECT_EQ(mapKeys(app), (std::set<std::string>{"quick:1", "quick:2", "slow:1"}));
  // A snapshot is a copy: the one taken while running did not change.
  EXPECT_EQ(during["items"].size(), 2u);
}

TEST(FetchJob, ProblemLines) {
  struct Case {
    const char* label;
    std::vector<Item> items;
    // A function and not a ready error, so that it runs inside the fetch and one case can throw
    // there.
    std::function<Error()> err;
    const char* problems;  // JSON
  };
  // A friendly error shows its own text without the words wrapped round it, and the note about
  // kept items is added when there are some. Other errors show the whole chain after "Something
  // went wrong". A cancellation that the job was not asked for leaves no line, while a passed
  // deadline does. The raw strings use the delimiter x where the text itself contains a bracket
  // followed by a quote.
  const Case cases[] = {
      {"friendly, with items",
       {item("a:1"), item("a:2")},
       [] { return Error::friendly("The service said no."); },
       R"x(["The service said no. (Flaky items found before the problem are still shown.)"])x"},
      {"wrapped friendly",
       {item("a:1")},
       [] { return Error::friendly("Your key was refused.").wrap("page 2"); },
       R"x(["Your key was refused. (Flaky items found before the problem are still shown.)"])x"},
      {"other, no items",
       {},
       [] { return Error::other("connection refused"); },
       R"(["Something went wrong: connection refused"])"},
      {"a deadline is not a stop",
       {},
       [] { return Error::deadline().wrap("reading"); },
       R"(["Something went wrong: reading: context deadline exceeded"])"},
      {"cancelled on its own", {item("a:1")}, [] { return Error::cancelled().wrap("x"); }, "null"},
      {"thrown",
       {},
       []() -> Error { throw std::runtime_error("bad reply"); },
       R"(["Something went wrong: bad reply"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    App& app = newApp();
    std::shared_ptr<FetchJob> job = installJob(app);
    start(app, job, fake("Flaky", [&](const Context&, const Progress&) {
            // The error is made before the result, so in the throwing case no result exists and
            // the job has to turn the exception into a problem line.
            Error err = c.err();
            return FetchResult{c.items, err};
          }));
    waitForEnd(job);
    ApiReply snapshot = parsed(job->snapshot());
    EXPECT_EQ(text(snapshot["problems"]), c.problems);
    EXPECT_EQ(snapshot["items"].size(), c.items.size());
  }
}

TEST(FetchJob, StoppedComesAfterEarlierProblems) {
  App& app = newApp();
  std::shared_ptr<FetchJob> job = installJob(app);
  start(app, job,
        fake("Broken",
             [](const Context&, const Progress&) {
               return FetchResult{{}, Error::other("boom")};
             }),
        fake("Slow", [](const Context& ctx, const Progress&) {
          ctx.wait();
          return FetchResult{{}, ctx.err()};
        }));
  // The cancel must wait until Broken's line is in the reply. Otherwise the stop could come first
  // and the order of the two lines would prove nothing.
  while (parsed(job->snapshot())["problems"].is_null())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job->cancel();
  waitForEnd(job);
  EXPECT_EQ(text(parsed(job->snapshot())["problems"]),
            R"(["Something went wrong: boom","Stopped."])");
  EXPECT_EQ(text(parsed(job->snapshot())["items"]), "[]");
}

TEST(FetchJob, EqualStartsKeepTheOrderSourcesFinishedIn) {
  App& app = newApp();
  std::shared_ptr<FetchJob> job = installJob(app);
  // "First" is named first but finishes second: it waits until "Second" has
  // reported its problem, which happens after Second's items were added.
  start(app, job,
        fake("First",
             [job](const Context&, const Progress&) {
               while (parsed(job->snapshot())["problems"].is_null()) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
               }
               // Second's block was added first, so at minute 10 its two items come before these.
               // The item at minute 5 still leads, and the two called "dup" stand at 30 and 40
               // minutes, which puts the one from Second last.
               return FetchResult{{item("first:a", 10), item("first:early", 5), item("first:b", 10),
                                   item("dup", 30, "from First")},
                                  Error()};
             }),
        fake("Second", [](const Context&, const Progress&) {
          return FetchResult{
              {item("second:a", 10), item("dup", 40, "from Second"), item("second:b", 10)},
              Error::other("late page")};
        }));
  waitForEnd(job);
  EXPECT_EQ(replyKeys(parsed(job->snapshot())),
            (std::vector<std::string>{"first:early", "second:a", "second:b", "first:a", "first:b",
                                      "dup", "dup"}));
  std::map<std::string, const Item*> items;
  // Repeated keys would overwrite each other here, so the count of six shows that the App itself
  // holds one item for each key, against seven in the reply. The pointers are used after the loop,
  // which works as long as nothing replaces the App's items.
  for (const Item* item : app.everyItem().refs) items[item->key] = item;
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items.at("dup")->title, "from Second");  // the later in the sorted list wins
  // An export's items: the same rule, in the order asked, unknown keys left out.
  const LentItems found = app.itemsFor({"dup", "none", "first:a", "dup"});
  // Four keys were asked for: "none" drops out and the repeated "dup" is given twice.
  ASSERT_EQ(found.refs.size(), 3u);
  EXPECT_EQ(found.refs[0]->title, "from Second");
  EXPECT_EQ(found.refs[1]->key, "first:a");
  EXPECT_EQ(found.refs[2]->title, "from Second");
}

// An item's JSON as the library writes it with the reply escaping: the
// reply's bytes without the program's own writer.
nlohmann::ordered_json libraryJSON(const Item& it) {
  // The members stand in the order in which the reply must have them, since ordered_json keeps the
  // order of insertion. Optional members are left out when empty, but the summary is written even
  // then.
  nlohmann::ordered_json j = {{"key", it.key}, {"source", it.source}, {"kind", it.kind},
                              {"id", it.id},   {"title", it.title},   {"start", rfc3339(it.start)}};
  if (it.end) j["end"] = rfc3339(*it.end);
  if (!it.shortSummary.empty()) j["shortSummary"] = it.shortSummary;
  j["summary"] = it.summary;
  if (!it.actionItems.empty()) j["actionItems"] = it.actionItems;
  if (!it.note.empty()) j["note"] = it.note;
  return j;
}

// Items of three sources, more than one writing task's worth, with texts
// that need escapes, other scripts and bytes that are not UTF-8, many equal
// starts and a problem line, and a third source whose items come last in
// the order they arrived: the reply is the library's bytes for the same
// value, items in the order of a stable sort of the blocks as they finished.
TEST(FetchJob, ReplyIsTheLibrarysBytesForTheSortedItems) {
  // Beside valid text these hold what a writer can get wrong: control characters, the two line
  // separators U+2028 and U+2029, an overlong form, a lone surrogate, a value above U+10FFFF and
  // sequences cut short at the end.
  const std::string texts[] = {
      "plain words",
      "quote \" and \\ back, <b>&amp;</b>",
      "\x01\x1f\x7f \b\f\n\r\t",
      "line\xE2\x80\xA8para\xE2\x80\xA9 end",
      "caf\xC3\xA9 \xE4\xBC\x9A\xE8\xAE\xAE \xF0\x9F\x98\x80 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
      "bad \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xFF \xE2\x82",
      "## Heading\n\n- **Ana** said 42\n- cut \xF0\x9F\x98",
  };
  const std::size_t kinds = std::size(texts);
  const auto block = [&](const std::string& prefix, int count, int step) {
    std::vector<Item> items;
    for (int i = 0; i < count; ++i) {
      // The starts go round in 40 minutes. With 90 items in steps of 7 and 70 in steps of 3, each
      // minute occurs more than once in both blocks, so there are ties inside a block and between
      // the two. The remainders by 2, 3, 4 and 5 vary which optional members an item has: item 0
      // has none, item 1 all but the note.
      Item it = item(prefix + std::to_string(i) + texts[i % kinds], (i * step) % 40,
                     texts[(i + 1) % kinds]);
      it.source = texts[(i + 2) % kinds];
      it.kind = "Conversation";
      it.summary = texts[(i + 3) % kinds] + texts[(i + 4) % kinds];
      if (i % 2) it.end = plusSeconds(it.start, 600);
      if (i % 3) it.shortSummary = texts[(i + 5) % kinds];
      if (i % 4 == 1) it.actionItems = {texts[i % kinds], texts[(i + 6) % kinds]};
      if (i % 5 == 2) it.note = texts[(i + 2) % kinds];
      items.push_back(std::move(it));
    }
    return items;
  };
  const std::vector<Item> first = block("first:", 90, 7), second = block("second:", 70, 3);
  std::vector<Item> third = block("third:", 100, 0);
  // The other blocks end at minute 39, so shifting by 40 puts this whole block after them. Its
  // items share one start and must keep the order they came in.
  for (Item& it : third) it.start = plusSeconds(it.start, 40 * 60);
  const std::string refusal =
      "The service said <no> \xFF"
      "\xE2\x80\xA8.";

  App& app = newApp();
  std::shared_ptr<FetchJob> job = installJob(app);
  // "First" finishes second: it waits for Second's problem line.
  start(app, job,
        fake("First",
             [&](const Context&, const Progress&) {
               while (parsed(job->snapshot())["problems"].is_null())
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
               return FetchResult{first, Error()};
             }),
        fake("Second",
             [&](const Context&, const Progress&) {
               return FetchResult{second, Error::friendly(refusal)};
             }),
        fake("Third", [&](const Context&, const Progress&) {
          return FetchResult{third, Error()};
        }));
  waitForEnd(job);

  // The blocks are joined in the order they finish: Second before First, which waits for it. Third
  // may finish at any moment, but its later starts make its place in this list irrelevant after
  // sorting.
  std::vector<Item> expected = second;
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), third.begin(), third.end());
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Item& a, const Item& b) { return a.start < b.start; });
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const Item& it : expected) items.push_back(libraryJSON(it));
  // The refusal appears twice: in the problem line with the note about kept items, and bare beside
  // the source that failed.
  const nlohmann::ordered_json reply = {
      {"arrived", 3},
      {"items", items},
      {"problems", {refusal + " (Second items found before the problem are still shown.)"}},
      {"progress", ""},
      {"running", false},
      {"sources",
       {{{"name", "First"}, {"state", "done"}},
        {{"name", "Second"}, {"problem", refusal}, {"state", "failed"}},
        {{"name", "Third"}, {"state", "done"}}}}};
  EXPECT_EQ(joined(job->snapshot()), jsonText(reply) + "\n");
  // The job's result holds the same items in the same order.
  nlohmann::ordered_json result = nlohmann::ordered_json::array();
  for (const Item& it : *job->result()) result.push_back(libraryJSON(it));
  EXPECT_EQ(result, items);
}

TEST(FetchJob, ReplacedJobEndsOnItsOwnAndLeavesTheNewItems) {
  App& app = newApp(sampleSettings());
  std::shared_ptr<FetchJob> old = installJob(app);
  Context oldWaiting = Context::background().withCancel();
  Context newDone = Context::background().withCancel();
  start(app, old, fake("Old", [&](const Context& ctx, const Progress&) {
          // Tells the test that the old job is inside its fetch. Without this the job might be
          // replaced before the source had begun, and the case under test would not arise.
          oldWaiting.cancel();
          ctx.wait();
          waitFor(newDone);  // end only after the newer job has ended
          return FetchResult{{item("old:1")}, ctx.err()};
        }));
  ASSERT_TRUE(waitFor(oldWaiting));

  ASSERT_EQ(text(handleFetch(
                app, request(R"({"sources":["Bee"],"from":"2025-03-04","to":"2025-03-04"})"))),
            R"({"ok":true})");
  std::shared_ptr<FetchJob> replacement = app.currentJob();
  // Nobody cancels the old job directly. Being replaced is what cancels it, which ends its wait
  // and later gives it the line "Stopped.".
  ASSERT_NE(replacement, old);
  waitForEnd(replacement);
  EXPECT_EQ(replyKeys(parsed(handleJob(app, request("")))),
            std::vector<std::string>{"sample:demo-Bee-0"});
  // The new job has finished while the old one is still held back, so the old one is certain to
  // end last and would overwrite the new items if the App took them.
  EXPECT_TRUE(old->running());

  newDone.cancel();
  waitForEnd(old);
  EXPECT_EQ(text(parsed(old->snapshot())["problems"]), R"(["Stopped."])");
  // The old job keeps its items in its own reply, while the App goes on holding those of the
  // replacement.
  EXPECT_EQ(replyKeys(parsed(old->snapshot())), std::vector<std::string>{"old:1"});
  EXPECT_EQ(mapKeys(app), std::set<std::string>{"sample:demo-Bee-0"});
  EXPECT_EQ(app.currentJob(), replacement);
}

// A job reply is one consistent moment: running with the items so far and a
// progress line, or ended with a list, no progress and at most "Stopped.".
void expectWhole(const ApiReply& s) {
  if (!s.contains("progress")) {  // no job yet
    EXPECT_EQ(text(s), R"({"items":[],"running":false})");
    return;
  }
  EXPECT_TRUE(s["items"].is_array()) << text(s);
  // The progress text is empty exactly when the job is not running. A reply put together from two
  // moments could break this, for instance by having ended but still carrying a progress line.
  EXPECT_EQ(s["progress"] == "", s["running"] == false) << text(s);
  if (s["problems"].is_array()) {
    // Holds for sample data, which reports no problem of its own, so a stop is the one line that
    // can appear.
    EXPECT_EQ(text(s["problems"]), R"(["Stopped."])") << text(s);
  }
}

TEST(FetchJob, RacingFetchesCancelsAndPolls) {
  App& app = newApp(sampleSettings());
  const std::string body =
      R"({"sources":["Bee","Fieldy","Pocket"],"from":"2025-03-03","to":"2025-03-09"})";
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // Threads 0, 2 and 4 start fetches, 0 and 3 cancel, and all six poll. A poll may come before
    // the first fetch, a case that expectWhole accepts.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        if (t % 2 == 0) {
          EXPECT_EQ(text(handleFetch(app, request(body))), R"({"ok":true})");
        }
        if (t % 3 == 0) handleCancel(app, request(""));
        expectWhole(parsed(handleJob(app, request(""))));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // After the joins nobody can replace the job any more, so the current one is the last and its
  // items are those the App must end with.
  std::shared_ptr<FetchJob> last = app.currentJob();
  waitForEnd(last);
  ApiReply final = parsed(handleJob(app, request("")));
  expectWhole(final);
  std::vector<std::string> keys = replyKeys(final);
  // Twelve even if this last job was cancelled: the sample sources deliver their items whether or
  // not they are stopped.
  EXPECT_EQ(keys.size(), 12u);
  EXPECT_EQ(mapKeys(app), std::set<std::string>(keys.begin(), keys.end()));

  // Stop racing with the end of a job that is about to finish.
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(text(handleFetch(app, request(body))), R"({"ok":true})");
    std::shared_ptr<FetchJob> job = app.currentJob();
    // Cancels right after the start, so that the stop lands now before and now after the job's
    // end. Both outcomes pass, with or without "Stopped.", but the reply must be whole and hold
    // the twelve items.
    handleCancel(app, request(""));
    waitForEnd(job);
    ApiReply s = parsed(job->snapshot());
    expectWhole(s);
    EXPECT_EQ(s["items"].size(), 12u);
  }
}

TEST(FetchJob, ThousandServicesRunAtMostSixteenAtOnce) {
  App& app = newApp();
  std::shared_ptr<FetchJob> job = installJob(app);
  constexpr int kSources = 1000;
  const int batch = static_cast<int>(kMaxParallelSources);
  // Each source waits until the batch of sixteen it entered with is complete,
  // so that all workers are busy at once, and more than sixteen at once would
  // show in the peak.
  std::mutex mu;
  std::condition_variable cv;
  int entered = 0, inside = 0, peak = 0, done = 0;
  bool gaveUp = false;  // after one wait times out, nobody waits any more
  std::vector<std::unique_ptr<Source>> sources;
  for (int i = 0; i < kSources; ++i) {
    sources.push_back(fake(std::to_string(i), [&, i](const Context&, const Progress&) {
      std::unique_lock<std::mutex> lock(mu);
      // Worked out before this source is counted. Sources that find 0 to 15 entered wait for 16,
      // and the next batch waits for 32. The last eight find 992 to 999 and would wait for 1008,
      // which never comes, so the limit of 1000 cuts that down.
      const int batchEnd = std::min((entered / batch + 1) * batch, kSources);
      ++entered;
      peak = std::max(peak, ++inside);
      cv.notify_all();
      // The wait releases the mutex, which lets the rest of the batch enter. If fewer than sixteen
      // could run at once, the batch would stay incomplete and the wait would time out.
      if (!cv.wait_for(lock, seconds(30), [&] { return gaveUp || entered >= batchEnd; })) {
        gaveUp = true;
      }
      --inside;
      ++done;
      return FetchResult{{item("s:" + std::to_string(i))}, Error()};
    }));
  }
  // Called directly because start() takes its sources as separate arguments, which does not suit a
  // list made in a loop.
  startFetchJob(app, job, std::move(sources), kDay, addLocalDays(kDay, 1));
  waitForEnd(job);
  // The counters are read under the same mutex as they are written, although the job has ended.
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(done, kSources);
  EXPECT_EQ(peak, batch);
  EXPECT_EQ(parsed(job->snapshot())["items"].size(), static_cast<std::size_t>(kSources));
  EXPECT_EQ(mapKeys(app).size(), static_cast<std::size_t>(kSources));
}

TEST(FetchCalls, ThousandServiceNamesOverTenYearsOfSampleData) {
  App& app = newApp(sampleSettings());
  nlohmann::json body = {{"from", "2015-01-01"}, {"to", "2024-12-31"}};
  const char* services[] = {"Bee", "Fieldy", "Pocket"};
  // The member does not exist yet; push_back turns the null it starts as into an array. Going
  // round the three names gives Bee 334 places and the other two 333 each.
  for (int i = 0; i < 1000; ++i) body["sources"].push_back(services[i % 3]);
  ASSERT_EQ(text(handleFetch(app, request(body.dump()))), R"({"ok":true})");
  waitForEnd(app.currentJob());
  ApiReply snapshot = parsed(handleJob(app, request("")));
  // Bee's sample gives 13 items over the ten years and the other two 12 each, so 334 times 13 and
  // 666 times 12 make 12334 items in one reply. By key they come down to 37 in the App.
  EXPECT_EQ(snapshot["items"].size(), 334u * 13 + 666u * 12);
  EXPECT_TRUE(snapshot["problems"].is_null());
  EXPECT_EQ(mapKeys(app).size(), 13u + 12 + 12);
}

}  // namespace
}  // namespace murmuro
