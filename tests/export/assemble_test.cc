/*
 * Checks how conversation items become the blocks and titles of a document. Most tests build an
 * item with makeItem, pass it to one of the assembling functions and compare either the plain text
 * or the sequence of block kinds, which the kinds helper writes as one line. Single items come
 * first, then the combined document built from several. Expected times are in the computer's zone,
 * so inputs are made with local, except in the one test that sets the zone itself.
 */
#include "export/assemble.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_zone.h"

namespace murmuro {
namespace {

// A local wall-clock time, whatever zone the test runs in.
Timestamp local(int year, int month, int day, int hour, int minute) {
  // The time of day is added as elapsed seconds, so 9:15 is 33300 seconds after midnight. New
  // cases should use days without a clock change, where that equals the wall-clock time.
  return plusSeconds(localMidnight(year, month, day), hour * 3600 + minute * 60);
}

// Without a start the item counts as undated, and its meta line then names only the service and
// kind.
Item makeItem(std::string source, std::string kind, Timestamp start = {},
              std::optional<Timestamp> end = std::nullopt) {
  Item item;
  item.source = std::move(source);
  item.kind = std::move(kind);
  item.title = "Title";
  item.start = start;
  item.end = end;
  return item;
}

std::string kinds(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    if (!out.empty()) out += ' ';
    out += blockKindName(b.kind);
  }
  return out;
}

TEST(DisplayForms, DateAndTwelveHourClock) {
  struct Case {
    int hour, minute;
    const char* want;
  };
  // The hours at the edges matter most: 0 is shown as 12 am and 12 as 12 pm, while minutes keep
  // their leading zero and hours have none.
  for (const Case& c : std::vector<Case>{{0, 0, "12:00 am"},
                                         {0, 5, "12:05 am"},
                                         {9, 5, "9:05 am"},
                                         {11, 59, "11:59 am"},
                                         {12, 0, "12:00 pm"},
                                         {12, 30, "12:30 pm"},
                                         {23, 59, "11:59 pm"}}) {
    EXPECT_EQ(niceTime(local(2025, 3, 4, c.hour, c.minute)), c.want) << c.hour << ":" << c.minute;
  }
  EXPECT_EQ(niceDate(local(2025, 3, 4, 0, 0)), "Tue 4 Mar 2025");
  EXPECT_EQ(niceDate(local(2025, 3, 4, 23, 59)), "Tue 4 Mar 2025");
  EXPECT_EQ(niceDate(local(2024, 12, 29, 12, 0)), "Sun 29 Dec 2024");
}

TEST(ItemMeta, WhenTheItemHappened) {
  struct Case {
    const char* name;
    Item item;
    const char* want;
  };
  const Timestamp start = local(2025, 3, 4, 9, 15);
  const std::vector<Case> cases = {
      {"no start", makeItem("Fieldy", "Conversation"), "Fieldy conversation"},
      {"no end", makeItem("Bee", "Conversation", start),
       "Bee conversation \u00B7 Tue 4 Mar 2025, 9:15 am"},
      {"same day", makeItem("Bee", "Conversation", start, local(2025, 3, 4, 9, 40)),
       "Bee conversation \u00B7 Tue 4 Mar 2025, 9:15 am to 9:40 am"},
      {"end equal to start", makeItem("Pocket", "Recording", start, start),
       "Pocket recording \u00B7 Tue 4 Mar 2025, 9:15 am"},
      {"end before start", makeItem("Pocket", "Recording", start, local(2025, 3, 4, 8, 0)),
       "Pocket recording \u00B7 Tue 4 Mar 2025, 9:15 am"},
      {"across midnight",
       makeItem("Bee", "Conversation", local(2025, 3, 4, 23, 30), local(2025, 3, 5, 0, 10)),
       "Bee conversation \u00B7 Tue 4 Mar 2025, 11:30 pm to Wed 5 Mar 2025, 12:10 am"},
      {"daily summary",
       makeItem("Bee", "Daily summary", local(2025, 3, 4, 20, 0), local(2025, 3, 4, 21, 0)),
       "Bee daily summary \u00B7 Tue 4 Mar 2025"},
  };
  for (const Case& c : cases) EXPECT_EQ(itemMeta(c.item), c.want) << c.name;
}

#ifndef _WIN32
// The zone an item was read in never shows: times are converted to the
// computer's zone. Zones are set through TZ, so this runs on POSIX only.
TEST(ItemMeta, ConvertsToTheLocalZone) {
  // 23:30 UTC on 4 March, carried with a +05:30 offset.
  const Timestamp start = fromCivil(2025, 3, 5, 5, 0, 0, 0, 19800);
  // The start is 5:00 at an offset of 19800 seconds, which is 23:30 UTC the day before; 45 minutes
  // later it is 0:15 UTC, so the item crosses midnight in UTC but not in the other two zones.
  Item item = makeItem("Bee", "Conversation", start, plusSeconds(start, 45 * 60));
  struct Case {
    const char* zone;
    const char* want;
  };
  // POSIX zone texts count hours west of UTC, so JST-9 is nine hours ahead and 23:30 becomes 8:30.
  // The American rule starts summer time on the second Sunday of March, 9 March in 2025, so 4
  // March is still five hours behind.
  for (const Case& c :
       std::vector<Case>{{"UTC0", "Tue 4 Mar 2025, 11:30 pm to Wed 5 Mar 2025, 12:15 am"},
                         {"JST-9", "Wed 5 Mar 2025, 8:30 am to 9:15 am"},
                         {"EST5EDT,M3.2.0,M11.1.0", "Tue 4 Mar 2025, 6:30 pm to 7:15 pm"}}) {
    test::ScopedZone zone(c.zone);
    EXPECT_EQ(itemWhen(item), c.want) << c.zone;
  }
}
#endif

TEST(ItemBlocks, OrderAndContent) {
  Item item = makeItem("Bee", "Conversation", local(2025, 3, 4, 9, 15));
  item.title = "Standup";
  item.shortSummary = "A **quick** sync.";
  item.summary = "## Notes\n\nAll *good*.";
  item.actionItems = {"Email **Sam**", "[ ] not a box"};
  item.note = "Still *processing*.";
  std::vector<Block> own = itemBlocks(BlockKind::kTitle, 1, item);
  // In order: title, meta line, short summary, the summary's heading and paragraph, the note, then
  // the action items under their own heading. The summary's "##" gives h1 because its shallowest
  // heading is raised to the level passed in.
  EXPECT_EQ(kinds(own), "title meta p h1 p p h1 task task");
  EXPECT_EQ(own[0].plainText(), "Standup");
  EXPECT_EQ(own[1].plainText(), "Bee conversation \u00B7 Tue 4 Mar 2025, 9:15 am");
  // The four runs are the bold label, "A ", the bold "quick" and " sync.", so the label's bold
  // does not spill into the text after it.
  ASSERT_EQ(own[2].runs.size(), 4u);
  EXPECT_EQ(own[2].runs[0].text, "In short: ");
  EXPECT_TRUE(own[2].runs[0].bold);
  EXPECT_EQ(own[2].plainText(), "In short: A quick sync.");
  EXPECT_FALSE(own[2].runs[1].bold);
  EXPECT_TRUE(own[2].runs[2].bold);
  EXPECT_EQ(own[5].plainText(), "Still *processing*.");  // the note is not Markdown
  EXPECT_TRUE(own[5].runs[0].italic);
  EXPECT_EQ(own[6].plainText(), "Action items");
  EXPECT_EQ(own[8].plainText(), "[ ] not a box");

  // Inside a combined document everything moves one level down.
  EXPECT_EQ(kinds(itemBlocks(BlockKind::kHeading1, 2, item)), "h1 meta p h2 p p h2 task task");
}

TEST(ItemBlocks, LeavesOutWhatIsEmptyOrRepeated) {
  Item item = makeItem("Pocket", "Recording");
  // This text occurs word for word inside the summary below, so printing it would say the same
  // thing twice. With "!" in place of the full stop it no longer matches and gets its own
  // paragraph.
  item.shortSummary = "went well.";
  item.summary = "It went well. Then lunch.";
  EXPECT_EQ(kinds(itemBlocks(BlockKind::kTitle, 1, item)),
            "title meta p");  // short summary inside the summary
  item.shortSummary = "went well!";
  EXPECT_EQ(kinds(itemBlocks(BlockKind::kTitle, 1, item)), "title meta p p");
  item.shortSummary.clear();
  item.summary = " \n\t \n";
  EXPECT_EQ(kinds(itemBlocks(BlockKind::kTitle, 1, item)), "title meta");
}

TEST(RangeLabelAndJoinAnd, Table) {
  EXPECT_EQ(rangeLabel("2025-03-04", "2025-03-10"), "4 Mar 2025 to 10 Mar 2025");
  EXPECT_EQ(rangeLabel("2025-03-04", "2025-03-04"), "4 Mar 2025");
  // Some of these have the wrong shape and others the right shape but no such day, like 30
  // February. Either end being bad empties the whole label.
  for (const char* bad :
       {"", "2025-3-4", "2025-02-30", "2025-13-01", "20x5-03-04", "2025-03-04T"}) {
    EXPECT_EQ(rangeLabel(bad, "2025-03-04"), "") << bad;
    EXPECT_EQ(rangeLabel("2025-03-04", bad), "") << bad;
  }
  EXPECT_EQ(joinAnd({}), "no services");
  EXPECT_EQ(joinAnd({"Bee"}), "Bee");
  EXPECT_EQ(joinAnd({"Bee", "Pocket"}), "Bee and Pocket");
  EXPECT_EQ(joinAnd({"Bee", "Fieldy", "Pocket"}), "Bee, Fieldy and Pocket");
}

TEST(CombinedDocument, TitleSummaryLineAndSeparators) {
  const Timestamp now = local(2025, 3, 11, 9, 5);
  std::vector<Item> items = {makeItem("Pocket", "Recording"), makeItem("Bee", "Conversation"),
                             makeItem("Pocket", "Recording")};
  items[0].summary = "# Top\n## Deeper";
  Document doc = combinedDocument(refsTo(items), "2025-03-04", "2025-03-10", now);
  EXPECT_EQ(doc.title, "Conversation summaries, 4 Mar 2025 to 10 Mar 2025");
  // The summary's headings start at h2, below the item's own h1, and a rule stands between items
  // but not after the last. Pocket has two items yet is named once in the line checked below, in
  // order of first appearance.
  EXPECT_EQ(kinds(doc.blocks), "title meta h1 meta h2 h3 hr h1 meta hr h1 meta");
  EXPECT_EQ(doc.blocks[0].plainText(), doc.title);
  EXPECT_EQ(doc.blocks[1].plainText(),
            "3 items from Pocket and Bee. Exported Tue 11 Mar 2025 at 9:05 am.");

  // A range with one unreadable end is left out of the title, and a single item takes the singular
  // "item".
  Document one = combinedDocument({&items[1]}, "2025-03-04", "bad", now);
  EXPECT_EQ(one.title, "Conversation summaries");
  EXPECT_EQ(one.blocks[1].plainText(), "1 item from Bee. Exported Tue 11 Mar 2025 at 9:05 am.");
}

}  // namespace
}  // namespace murmuro
