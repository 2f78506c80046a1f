/*
 * Builds sample items from a fixed table and the dates of the range, without any request. fetch
 * turns the service name into an offset and a kind, then walks the days of the range; the offset
 * decides which days get an item, the hour, the length and the first record. Bee can get a daily
 * summary after that loop. The table is shared by all calls and never changed once built, so calls
 * need no order among themselves.
 */
#include "sources/demo_source.h"

#include <array>
#include <cstdio>

namespace murmuro {
namespace {

struct SampleRecord {
  const char* title;
  const char* shortSummary;
  const char* summary;
  std::vector<std::string> actionItems;
};

// Built on the first call, which the language makes thread-safe for a static local. The size 4
// must match the modulus in fetch.
const std::array<SampleRecord, 4>& sampleTable() {
  static const std::array<SampleRecord, 4> table{{
      {"Weekly team catch-up",
       "Team agreed on priorities for the next sprint.",
       "## Key points\n\n"
       "- The **mobile release** moves to Friday so testing can finish.\n"
       "- Sam takes over the supplier follow-up.\n"
       "- Budget review is next Tuesday.\n\n"
       "## Decisions\n\n"
       "1. Ship the beta to 50 users first.\n"
       "2. Pause the website redesign until January.\n\n"
       "> \"Let's keep the scope small and get it out.\"",
       {"Send the beta invite list to Sam", "Book the budget review room"}},
      {"Call with the accountant",
       "Went through end-of-year paperwork.",
       "We reviewed what's needed before the end of the financial year.\n\n"
       "- Receipts for **equipment purchases** need scanning.\n"
       "- The accountant will send a checklist by email.\n"
       "- Next call is in two weeks.",
       {"Scan equipment receipts"}},
      {"Coffee with Alex",
       "Caught up on Alex's new role and a possible project together.",
       "Alex has started at a design studio and is open to a small joint project in the new "
       "year.\n\n"
       "### Ideas discussed\n\n"
       "- A short video series about caf\u00e9 owners\n"
       "- A *workshop* for local small businesses",
       {}},
      {"Site visit notes",
       "Walked through the renovation with the builder.",
       "## Progress\n\n"
       "Framing is done and electrics start Monday.\n\n"
       "## Issues\n\n"
       "- The window order is delayed by about a week.\n"
       "- Extra power points needed in the kitchen: caf\u00e9-style bench, 4 outlets.\n\n"
       "Cost of the extra outlets: about $480.",
       {"Confirm extra kitchen outlets with the builder"}},
  }};
  return table;
}

constexpr const char* kDailySummary =
    "A busy day with two meetings and a site visit.\n\n"
    "- Morning: team catch-up\n"
    "- Afternoon: builder walk-through";

// Counts items made, not days: at one item every second day the twelfth falls on day index 22 or
// 23. Bee's daily summary comes on top.
constexpr int kMaxSampleItems = 12;

// Each service gets its own days, clock times and starting record, so that
// the samples of several services interleave without colliding.
int serviceOffset(const std::string& name) {
  if (name == "Fieldy") return 1;
  if (name == "Pocket") return 2;
  return 0;
}

std::string sampleKind(const std::string& name) {
  if (name == "Bee" || name == "Fieldy") return "Conversation";
  if (name == "Pocket") return "Recording";
  return "";
}

}  // namespace

FetchResult DemoSource::fetch(const Context& /*ctx*/, const Timestamp& from, const Timestamp& to,
                              const Progress& progress) {
  progress(name_ + ": making sample data\u2026");

  // Rounding the span in days keeps a range of N calendar days at N even
  // when a daylight-saving change makes one of them 23 or 25 hours long.
  double hours = secondsBetween(from, to) / 3600.0;
  // The cast truncates, so adding 0.5 rounds: 71 hours give 2.96 + 0.5 and become 3 days.
  int days = static_cast<int>(hours / 24.0 + 0.5);
  // An empty or reversed range still counts as one day.
  if (days < 1) days = 1;

  const int b = serviceOffset(name_);
  const std::string kind = sampleKind(name_);
  FetchResult out;
  for (int i = 0, made = 0; i < days && made < kMaxSampleItems; ++i) {
    // Offsets 0 and 2 use days 0, 2, 4 and so on, offset 1 uses days 1, 3, 5, so a one-day range
    // gives Fieldy no item.
    if ((i + b) % 2 == 1) continue;
    // Steps by items made, so skipped days do not skip records: Pocket starts at record 2 and goes
    // on with 3, 0, 1.
    const SampleRecord& record = sampleTable()[(made + b) % 4];
    Item item;
    item.id = "demo-" + name_ + "-" + std::to_string(i);
    item.key = "sample:" + item.id;
    item.source = name_;
    item.kind = kind;
    item.title = record.title;
    // For a range starting at midnight, offsets 0, 1 and 2 normally give 9:15, 11:15 and 13:15,
    // with lengths of 25, 35 and 45 minutes.
    item.start = inLocalZone(plusSeconds(addLocalDays(from, i), (9 + 2 * b) * 3600 + 15 * 60));
    item.end = inLocalZone(plusSeconds(item.start, (25 + 10 * b) * 60));
    item.shortSummary = record.shortSummary;
    item.summary = record.summary;
    item.actionItems = record.actionItems;
    out.items.push_back(std::move(item));
    ++made;
  }

  if (name_ == "Bee" && days > 1) {
    Item daily;
    daily.key = "sample:bee-daily";
    daily.source = "Bee";
    daily.kind = "Daily summary";
    daily.id = "bee-daily";
    daily.start = inLocalZone(plusSeconds(from, 20 * 3600));
    // Reads daily.start, which must be set before this.
    daily.title = "Bee daily summary for " + localDayTitle(daily.start);
    daily.summary = kDailySummary;
    out.items.push_back(std::move(daily));
  }
  return out;
}

Result<std::string> DemoSource::test(const Context& /*ctx*/) {
  return std::string("Sample data is switched on, so no real connection is needed.");
}

}  // namespace murmuro
