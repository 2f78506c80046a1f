/*
 * Checks the made-up items of DemoSource: which days of a range get one for each service, their
 * clock times across daylight-saving changes, and their exact JSON form. fetchSample turns
 * calendar days into a range and fetches it; idsOf and sampleIDs then reduce the result and the
 * expectation to lists of ids. A sample id ends in the day's distance from the start of the range,
 * so the ids alone show which days were used. Cases that need a certain zone set it before they
 * make a range, because the local midnights depend on it.
 */
#include "sources/demo_source.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json_writer.h"
#include "tests/support/test_zone.h"

namespace murmuro {
namespace {

// The sample range of the calendar days first to last, as the fetch call
// makes it: local midnight to local midnight after the last day.
struct Days {
  // Both dates count, so the same date twice means one day.
  int y1, m1, d1, y2, m2, d2;
};

std::vector<Item> fetchSample(const std::string& name, const Days& days,
                              std::vector<std::string>* progress = nullptr) {
  DemoSource source(name);
  Timestamp from = localMidnight(days.y1, days.m1, days.d1);
  // The step is one calendar day and not 24 hours, so the end stays on a midnight even where the
  // last day is shorter or longer, such as the 23 hours of 30 March 2025 in Berlin.
  Timestamp to = addLocalDays(localMidnight(days.y2, days.m2, days.d2), 1);
  FetchResult r = source.fetch(Context::background(), from, to, [&](const std::string& line) {
    if (progress) progress->push_back(line);
  });
  EXPECT_TRUE(r.err.ok()) << r.err.text();
  // The move is needed to avoid a copy, because a member of a local variable is not moved by a
  // plain return.
  return std::move(r.items);
}

std::vector<std::string> idsOf(const std::vector<Item>& items) {
  std::vector<std::string> ids;
  for (const Item& item : items) ids.push_back(item.id);
  return ids;
}

// Every second day has a sample: first 1 and last 5 give 1, 3 and 5. The daily summary comes after
// them, under an id with neither service name nor day.
std::vector<std::string> sampleIDs(const std::string& name, int first, int last, bool daily) {
  std::vector<std::string> ids;
  for (int i = first; i <= last; i += 2) ids.push_back("demo-" + name + "-" + std::to_string(i));
  if (daily) ids.push_back("bee-daily");
  return ids;
}

// Which days and records each service gets, for 1, 7 and 30 calendar days,
// whatever the zone and also across daylight-saving changes.
void expectSampleDays() {
  struct Case {
    const char* label;
    Days days;
    int count;
  };
  const Case cases[] = {
      {"one ordinary day", {2025, 6, 1, 2025, 6, 1}, 1},
      {"one day, clocks forward in Europe", {2025, 3, 30, 2025, 3, 30}, 1},
      {"one day, clocks back in America", {2025, 11, 2, 2025, 11, 2}, 1},
      {"week, clocks forward in Europe", {2025, 3, 27, 2025, 4, 2}, 7},
      {"week, clocks back in America", {2025, 10, 30, 2025, 11, 5}, 7},
      {"week, clocks forward in America", {2025, 3, 6, 2025, 3, 12}, 7},
      {"thirty days over a change", {2025, 3, 15, 2025, 4, 13}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The lists are looked up by the case's day count. A count without an entry would quietly give
    // an empty list, so a new length needs an entry for each service here.
    std::map<int, std::vector<std::string>> bee, fieldy, pocket;
    // One day gives Bee its item for day 0 but no daily summary, which the longer ranges below do
    // have.
    bee[1] = {"demo-Bee-0"};
    // Fieldy begins on day 1, so a range of one day holds nothing for it.
    fieldy[1] = {};
    pocket[1] = {"demo-Pocket-0"};
    bee[7] = sampleIDs("Bee", 0, 6, true);
    fieldy[7] = sampleIDs("Fieldy", 1, 5, false);
    pocket[7] = sampleIDs("Pocket", 0, 6, false);
    // The samples stop at twelve: 0 to 22 in steps of 2 makes 12, although days 24, 26 and 28 are
    // also in the range.
    bee[30] = sampleIDs("Bee", 0, 22, true);  // twelve items, then the summary
    fieldy[30] = sampleIDs("Fieldy", 1, 23, false);
    pocket[30] = sampleIDs("Pocket", 0, 22, false);
    EXPECT_EQ(idsOf(fetchSample("Bee", c.days)), bee[c.count]);
    EXPECT_EQ(idsOf(fetchSample("Fieldy", c.days)), fieldy[c.count]);
    EXPECT_EQ(idsOf(fetchSample("Pocket", c.days)), pocket[c.count]);
  }
}

// Runs in whatever zone the machine has, where the cases named after a clock change may be
// ordinary days.
TEST(DemoSource, DaysPerServiceInTheLocalZone) { expectSampleDays(); }

#ifndef _WIN32
std::string itemText(const Item& item) {
  std::string text;
  JsonWriter out(text);
  writeItemJSON(out, item);
  return text;
}

TEST(DemoSource, DaysPerServiceInOtherZones) {
  // Kolkata has a half-hour offset and no clock changes, and Lord Howe moves its clocks by only
  // half an hour, so code that counts in whole hours would fail here.
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                           "Australia/Lord_Howe", "Pacific/Auckland"}) {
    SCOPED_TRACE(zone);
    test::ScopedZone inZone(zone);
    expectSampleDays();
  }
}

TEST(DemoSource, TimesFollowTheLocalClockAcrossDaylightSaving) {
  test::ScopedZone inZone("Europe/Berlin");
  auto times = [](const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) {
      out.push_back(rfc3339(item.start) + " " + (item.end ? rfc3339(*item.end) : "-"));
    }
    return out;
  };
  const Days week{2025, 3, 27, 2025, 4, 2};  // clocks go forward on the 30th
  std::vector<Item> bee = fetchSample("Bee", week);
  // The days are 0, 2, 4 and 6 from 27 March. The clock stays at 09:15 while the offset goes from
  // +01:00 to +02:00. The summary is last in the list although it belongs to the first day, and it
  // has no end.
  EXPECT_EQ(times(bee), (std::vector<std::string>{
                            "2025-03-27T09:15:00+01:00 2025-03-27T09:40:00+01:00",
                            "2025-03-29T09:15:00+01:00 2025-03-29T09:40:00+01:00",
                            "2025-03-31T09:15:00+02:00 2025-03-31T09:40:00+02:00",
                            "2025-04-02T09:15:00+02:00 2025-04-02T09:40:00+02:00",
                            "2025-03-27T20:00:00+01:00 -",
                        }));
  EXPECT_EQ(bee.back().title, "Bee daily summary for Thu 27 Mar 2025");
  // The clock time is midnight plus an exact duration, so on the short day
  // it reads an hour later.
  EXPECT_EQ(times(fetchSample("Fieldy", week)),
            (std::vector<std::string>{
                "2025-03-28T11:15:00+01:00 2025-03-28T11:50:00+01:00",
                "2025-03-30T12:15:00+02:00 2025-03-30T12:50:00+02:00",
                "2025-04-01T11:15:00+02:00 2025-04-01T11:50:00+02:00",
            }));

  test::ScopedZone inAuckland("Pacific/Auckland");
  // Day 1 has no Bee sample, so two days give the item of day 0 and the summary.
  std::vector<Item> summer = fetchSample("Bee", {2025, 1, 5, 2025, 1, 6});
  ASSERT_EQ(summer.size(), 2u);
  EXPECT_EQ(rfc3339(summer[0].start), "2025-01-05T09:15:00+13:00");
  EXPECT_EQ(summer[1].title, "Bee daily summary for Sun 5 Jan 2025");
}

// The whole JSON form of four items that use all four sample records, and
// of the daily summary: texts byte for byte, members left out when empty.
TEST(DemoSource, JSONFormOfEverySampleRecord) {
  // In UTC the times end in Z, and the expected text does not depend on the machine's zone.
  test::ScopedZone inZone("UTC");
  std::vector<std::string> progress;
  std::vector<Item> pocket = fetchSample("Pocket", {2025, 3, 3, 2025, 3, 9}, &progress);
  EXPECT_EQ(progress, std::vector<std::string>{"Pocket: making sample data\u2026"});
  std::string list;
  JsonWriter out(list);
  out.beginArray();
  for (const Item& item : pocket) writeItemJSON(out, item);
  out.endArray();
  EXPECT_EQ(
      list,
      R"([{"key":"sample:demo-Pocket-0","source":"Pocket","kind":"Recording","id":"demo-Pocket-0",)"
      R"("title":"Coffee with Alex","start":"2025-03-03T13:15:00Z","end":"2025-03-03T14:00:00Z",)"
      R"("shortSummary":"Caught up on Alex's new role and a possible project together.",)"
      R"("summary":"Alex has started at a design studio and is open to a small joint project in the new year.\n\n)"
      R"(### Ideas discussed\n\n- A short video series about café owners\n- A *workshop* for local small businesses"},)"
      R"({"key":"sample:demo-Pocket-2","source":"Pocket","kind":"Recording","id":"demo-Pocket-2",)"
      R"("title":"Site visit notes","start":"2025-03-05T13:15:00Z","end":"2025-03-05T14:00:00Z",)"
      R"("shortSummary":"Walked through the renovation with the builder.",)"
      R"("summary":"## Progress\n\nFraming is done and electrics start Monday.\n\n## Issues\n\n)"
      R"(- The window order is delayed by about a week.\n- Extra power points needed in the kitchen: )"
      R"(café-style bench, 4 outlets.\n\nCost of the extra outlets: about $480.",)"
      R"("actionItems":["Confirm extra kitchen outlets with the builder"]},)"
      R"({"key":"sample:demo-Pocket-4","source":"Pocket","kind":"Recording","id":"demo-Pocket-4",)"
      R"("title":"Weekly team catch-up","start":"2025-03-07T13:15:00Z","end":"2025-03-07T14:00:00Z",)"
      R"("shortSummary":"Team agreed on priorities for the next sprint.",)"
      R"("summary":"## Key points\n\n- The **mobile release** moves to Friday so testing can finish.\n)"
      R"(- Sam takes over the supplier follow-up.\n- Budget review is next Tuesday.\n\n## Decisions\n\n)"
      R"(1. Ship the beta to 50 users first.\n2. Pause the website redesign until January.\n\n)"
      R"(\u003e \"Let's keep the scope small and get it out.\"",)"
      R"("actionItems":["Send the beta invite list to Sam","Book the budget review room"]},)"
      R"({"key":"sample:demo-Pocket-6","source":"Pocket","kind":"Recording","id":"demo-Pocket-6",)"
      R"("title":"Call with the accountant","start":"2025-03-09T13:15:00Z","end":"2025-03-09T14:00:00Z",)"
      R"("shortSummary":"Went through end-of-year paperwork.",)"
      R"("summary":"We reviewed what's needed before the end of the financial year.\n\n)"
      R"(- Receipts for **equipment purchases** need scanning.\n- The accountant will send a checklist by email.\n)"
      R"(- Next call is in two weeks.","actionItems":["Scan equipment receipts"]}])");

  std::vector<Item> bee = fetchSample("Bee", {2025, 3, 4, 2025, 3, 5});
  ASSERT_EQ(bee.size(), 2u);
  // The summary has no end and no short summary, so both members are missing. It is dated to the
  // first day, 4 March, at 20:00.
  EXPECT_EQ(
      itemText(bee[1]),
      R"({"key":"sample:bee-daily","source":"Bee","kind":"Daily summary","id":"bee-daily",)"
      R"("title":"Bee daily summary for Tue 4 Mar 2025","start":"2025-03-04T20:00:00Z",)"
      R"("summary":"A busy day with two meetings and a site visit.\n\n- Morning: team catch-up\n)"
      R"(- Afternoon: builder walk-through"})");
}
#endif

TEST(DemoSource, AnyOtherNameGetsBeesPatternWithoutAKind) {
  std::vector<Item> items = fetchSample("Zed \"x\"", {2025, 6, 1, 2025, 6, 3});
  ASSERT_EQ(items.size(), 2u);  // days 0 and 2; the daily summary is Bee's alone
  // The name goes into id and key as given, with its space and quotes.
  EXPECT_EQ(items[0].key, "sample:demo-Zed \"x\"-0");
  EXPECT_EQ(items[0].source, "Zed \"x\"");
  EXPECT_EQ(items[0].kind, "");
  // The records start at another place than for Pocket, whose week above begins with "Coffee with
  // Alex" and reaches this one on day 4.
  EXPECT_EQ(items[0].title, "Weekly team catch-up");
  EXPECT_EQ(items[1].title, "Call with the accountant");
}

// The context is cancelled before either call, and both must still succeed. The week gives Fieldy
// the days 1, 3 and 5, hence three items.
TEST(DemoSource, AnswersAtOnceAndIgnoresCancellation) {
  Context ended = Context::background().withCancel();
  ended.cancel();
  DemoSource source("Fieldy");
  EXPECT_EQ(source.name(), "Fieldy");
  Result<std::string> tested = source.test(ended);
  ASSERT_TRUE(tested.ok());
  EXPECT_EQ(*tested, "Sample data is switched on, so no real connection is needed.");
  Timestamp from = localMidnight(2025, 6, 1);
  FetchResult r = source.fetch(ended, from, addLocalDays(from, 7), [](const std::string&) {});
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.items.size(), 3u);
}

TEST(DemoSource, AnEmptyOrBackwardRangeCountsAsOneDay) {
  Timestamp from = localMidnight(2025, 6, 1);
  DemoSource source("Bee");
  // The first end makes an empty range and the second lies a week before the start. Both give what
  // a single day gives: the item of day 0 and no summary.
  for (Timestamp to : {from, plusSeconds(from, -7 * 86400)}) {
    FetchResult r = source.fetch(Context::background(), from, to, [](const std::string&) {});
    EXPECT_EQ(idsOf(r.items), std::vector<std::string>{"demo-Bee-0"});
  }
}

}  // namespace
}  // namespace murmuro
