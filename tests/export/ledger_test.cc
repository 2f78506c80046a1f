#include "export/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "tests/export/ledger_fixture.h"
#include "tests/support/temp_dir.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The items of the fixture record, as that release exported them.
std::vector<Item> fixtureItems() {
  std::vector<Item> items(3);
  items[0].key = "fieldy:c0ffee-1";
  items[0].source = "Fieldy";
  items[0].kind = "Conversation";
  items[0].id = "c0ffee-1";
  items[0].title = "Café planning: Q3 «budget»";
  items[0].start = Timestamp{1741079700, 0, 3600};
  items[0].end = Timestamp{1741083300, 0, 3600};
  items[0].shortSummary = "Budget talk";
  items[0].summary = "We agreed on **three** things.\n\n- one\n- two";
  items[0].actionItems = {"Send the sheet", "Book a room"};
  items[1].key = "pocket:rec-42";
  items[1].source = "Pocket";
  items[1].kind = "Recording";
  items[1].id = "rec-42";
  items[1].title = "会議メモ";
  items[1].start = Timestamp{1741165200, 500000000, 32400};
  items[1].summary = "日本語の要約。";
  items[2].key = "bee:7";
  items[2].source = "Bee";
  items[2].kind = "Daily summary";
  items[2].id = "7";
  items[2].title = "Bee daily summary for Mon 3 Mar 2025";
  items[2].note = "No summary was made for this day.";
  return items;
}

const FilePresent kEveryFile = [](const std::string&) { return true; };

// The newness rule: (formats asked, files recorded, files present) -> what
// is lacking.
TEST(Ledger, ItemIsNewForEachFormatItsRecordedFileIsMissingFrom) {
  Item item = fixtureItems()[0];
  struct Case {
    const char* name;
    bool recorded;
    bool sameContent;
    std::vector<std::string> files;
    std::vector<std::string> present;
    std::vector<std::string_view> asked;
    Newness want;
    std::vector<std::string_view> lacking;
  };
  const std::vector<Case> cases = {
      {"not recorded", false, true, {}, {}, {".md"}, Newness::kNew, {".md"}},
      {"changed",
       true,
       false,
       {"a.md"},
       {"a.md"},
       {".md", ".pdf"},
       Newness::kUpdated,
       {".md", ".pdf"}},
      {"held", true, true, {"a.md"}, {"a.md"}, {".md"}, Newness::kExported, {}},
      {"another format asked",
       true,
       true,
       {"a.md"},
       {"a.md"},
       {".md", ".pdf"},
       Newness::kNew,
       {".pdf"}},
      {"file deleted",
       true,
       true,
       {"a.md", "a.pdf"},
       {"a.pdf"},
       {".md", ".pdf"},
       Newness::kNew,
       {".md"}},
      {"one of two copies left",
       true,
       true,
       {"a.md", "a (2).md"},
       {"a (2).md"},
       {".md"},
       Newness::kExported,
       {}},
      {"recorded with no files", true, true, {}, {}, {".txt"}, Newness::kNew, {".txt"}},
      {"an extension alone is no file",
       true,
       true,
       {".md"},
       {".md"},
       {".md"},
       Newness::kNew,
       {".md"}},
  };
  for (const Case& c : cases) {
    Ledger ledger;
    if (c.recorded) {
      Item recorded = item;
      if (!c.sameContent) recorded.summary += " (edited)";
      ledger.entries[item.key] = LedgerEntry{contentHash(recorded), c.files, "t"};
    }
    const FilePresent present = [&](const std::string& name) {
      return std::find(c.present.begin(), c.present.end(), name) != c.present.end();
    };
    const Lacking got = lackingFiles(ledger, item, c.asked, present);
    EXPECT_EQ(got.newness, c.want) << c.name;
    EXPECT_EQ(got.extensions, c.lacking) << c.name;
  }
}

// A record that an earlier release wrote keeps its items exported, and its
// entries move to the current form when they are recorded again.
TEST(Ledger, RecordOfTheFirstFormStillReadsAsExported) {
  Result<Ledger> ledger = parseLedgerText(kFirstFormRecord);
  ASSERT_TRUE(ledger.ok()) << ledger.error().text();
  EXPECT_EQ(ledger->lastCommandLineExport, "2027-01-03T19:13:20+01:00");
  const std::vector<std::string_view> md = {".md"};
  for (const Item& item : fixtureItems()) {
    EXPECT_EQ(lackingFiles(*ledger, item, md, kEveryFile).newness, Newness::kExported) << item.key;
  }
  Item changed = fixtureItems()[1];
  changed.title += "!";
  EXPECT_EQ(lackingFiles(*ledger, changed, md, kEveryFile).newness, Newness::kUpdated);

  const Item first = fixtureItems()[0];
  recordFiles(*ledger, first, std::vector<std::string>{"x.pdf"}, nowLocal());
  const LedgerEntry& moved = ledger->entries.at(first.key);
  EXPECT_EQ(moved.hash, contentHash(first));
  EXPECT_EQ(moved.files, (std::vector<std::string>{
                             "2025-03-04 1015 Fieldy - Café planning Q3 «budget».md", "x.pdf"}));
  recordFiles(*ledger, changed, std::vector<std::string>{"y.md"}, nowLocal());
  EXPECT_EQ(ledger->entries.at(changed.key).files, std::vector<std::string>{"y.md"});
}

// The hash follows what an export writes of the item, not the zone its
// times were read in nor how the program spells items.
TEST(Ledger, ContentHashSeesEveryFieldAndNotTheZone) {
  const Item item = fixtureItems()[0];
  EXPECT_EQ(contentHash(item).substr(0, 2), "2:");
  EXPECT_EQ(contentHash(item).size(), 18u);
  Item shifted = item;
  shifted.start.offsetSeconds = -5 * 3600;
  EXPECT_EQ(contentHash(shifted), contentHash(item));
  const std::vector<void (*)(Item&)> changes = {
      [](Item& i) { i.key += "x"; },
      [](Item& i) { i.source = "Bee"; },
      [](Item& i) { i.kind = "Recording"; },
      [](Item& i) { i.id += "x"; },
      [](Item& i) { i.title += "x"; },
      [](Item& i) { i.start.unixSeconds += 60; },
      [](Item& i) { i.end.reset(); },
      [](Item& i) { i.shortSummary += "x"; },
      [](Item& i) { i.summary += "x"; },
      [](Item& i) { i.actionItems.pop_back(); },
      [](Item& i) { i.note = "x"; },
      // Fields run into each other only by their lengths.
      [](Item& i) { i.actionItems = {"Send the sheetBook a room"}; },
  };
  for (std::size_t k = 0; k < changes.size(); ++k) {
    Item changed = item;
    changes[k](changed);
    EXPECT_NE(contentHash(changed), contentHash(item)) << k;
  }
}

TEST(Ledger, TextReadsBackAsTheSameLedger) {
  Ledger ledger;
  ledger.lastCommandLineExport = "2027-01-03T20:00:00+01:00";
  ledger.entries["a\"b\\c"] = {"2:0123456789abcdef", {"Ü \n.md", "x.pdf"}, "t"};
  ledger.entries["plain"] = {"h", {}, ""};
  Result<Ledger> back = parseLedgerText(ledgerText(ledger));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->lastCommandLineExport, ledger.lastCommandLineExport);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries["a\"b\\c"].files, ledger.entries["a\"b\\c"].files);
  EXPECT_EQ(back->entries["a\"b\\c"].hash, "2:0123456789abcdef");
  for (const char* bad :
       {"", "[]", "{}", "{\"items\":[]}", "{\"items\":{}", "\"items\"", "{\"items\":{}}x",
        "{\"items\":{\"k\":{\"a\":01}}}", "{\"items\":{\"k\":tru}}", "{\"items\":{\"k\":\"\\q\"}}",
        "{\"items\":{\"k\":\"\xff\"}}", "{\"items\":{\"k\":[1,]}}"}) {
    EXPECT_FALSE(parseLedgerText(bad).ok()) << bad;
  }
  Result<Ledger> odd =
      parseLedgerText(R"( { "x" : [ -1.5e+3, true, null ] , "items" : { "k" : 5 , "j\u00e9" : )"
                      R"({ "files" : [ 1, "a.md", [ ] ], "x" : { } } } } )");
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->entries["jé"].files, std::vector<std::string>{"a.md"});
  // A surrogate without its other half, as a hand edit may leave, reads as
  // U+FFFD, as the program's other JSON readers read it.
  Result<Ledger> lone = parseLedgerText(R"({"items":{"a\ud83d":{"files":["\ude00.md"]}}})");
  ASSERT_TRUE(lone.ok());
  EXPECT_EQ(lone->entries["a\uFFFD"].files, std::vector<std::string>{"\uFFFD.md"});
}

// A record read for some items only keeps every other entry as it was,
// also in the layout of the first release.
TEST(Ledger, RecordReadForSomeItemsKeepsTheOthers) {
  for (int layout = 0; layout < 2; ++layout) {
    std::string text = kFirstFormRecord;
    if (layout == 1) text = ledgerText(*parseLedgerText(text));
    const std::vector<Item> items = fixtureItems();
    const LedgerKeys only = {items[1].key, "new:key"};
    Result<Ledger> part = parseLedgerText(text, &only);
    ASSERT_TRUE(part.ok()) << layout;
    ASSERT_EQ(part->entries.size(), 1u);
    recordFiles(*part, items[1], std::vector<std::string>{"b.pdf"}, nowLocal());
    Item fresh = items[0];
    fresh.key = "new:key";
    recordFiles(*part, fresh, std::vector<std::string>{"n.md"}, nowLocal());

    Result<Ledger> whole = parseLedgerText(ledgerText(*part));
    ASSERT_TRUE(whole.ok()) << ledgerText(*part);
    Result<Ledger> before = parseLedgerText(text);
    ASSERT_EQ(whole->entries.size(), 4u);
    for (const Item& item : {items[0], items[2]}) {
      EXPECT_EQ(whole->entries[item.key].files, before->entries[item.key].files);
      EXPECT_EQ(whole->entries[item.key].hash, before->entries[item.key].hash);
    }
    EXPECT_EQ(whole->entries[items[1].key].files.back(), "b.pdf");
    EXPECT_EQ(whole->entries["new:key"].files, std::vector<std::string>{"n.md"});
    EXPECT_EQ(whole->lastCommandLineExport, before->lastCommandLineExport);
    // Nothing recorded: the others alone.
    Result<Ledger> none = parseLedgerText(text, &only);
    none->entries.clear();
    EXPECT_EQ(parseLedgerText(ledgerText(*none))->entries.size(), 2u);
  }
}

// A broken or oversized record is renamed aside, never read or lost.
TEST(Ledger, RecordThatCannotBeReadIsSetAside) {
  struct Case {
    const char* name;
    std::uintmax_t size;  // of a sparse file, when not zero
    const char* text;
    const char* why;
  } cases[] = {
      {"broken", 0, "{\"items\":", "couldn't be read"},
      {"too large", kMaxLedgerBytes + 1, "", "is larger than 256 MB"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::ofstream(dir.path() / kLedgerName) << c.text;
    if (c.size > 0) fs::resize_file(dir.path() / kLedgerName, c.size);
    LedgerRead read = readLedger(dir.path());
    EXPECT_TRUE(read.ledger.entries.empty()) << c.name;
    EXPECT_NE(read.problem.text().find(c.why), std::string::npos) << read.problem.text();
    EXPECT_FALSE(fs::exists(dir.path() / kLedgerName)) << c.name;
    EXPECT_TRUE(fs::exists(dir.path() / ".murmuro-ledger unreadable.json")) << c.name;
  }
}

TEST(Ledger, FolderLockIsHeldByOneAndFreeWhenLeftBehind) {
  TempDir dir;
  // A lock file left by a process that died locks nothing.
  std::ofstream(dir.path() / kLedgerLockName) << "";
  auto first = lockFolder(dir.path(), std::chrono::milliseconds(0), nullptr);
  ASSERT_TRUE(first.ok() && *first != nullptr);
  int told = 0;
  auto second = lockFolder(dir.path(), std::chrono::milliseconds(100), [&] { ++told; });
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().is(Error::Kind::kDeadline));
  EXPECT_EQ(told, 1);
  // Let go while another waits: the waiter takes it.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first->reset();
  });
  auto third = lockFolder(dir.path(), std::chrono::seconds(30), nullptr);
  release.join();
  ASSERT_TRUE(third.ok() && *third != nullptr);
  third->reset();
  EXPECT_FALSE(fs::exists(dir.path() / kLedgerLockName));

  // A folder in its place is an error, not a wait.
  fs::create_directory(dir.path() / kLedgerLockName);
  auto blocked = lockFolder(dir.path(), std::chrono::seconds(30), nullptr);
  EXPECT_FALSE(blocked.ok());
  EXPECT_FALSE(blocked.error().is(Error::Kind::kDeadline));
}

}  // namespace
}  // namespace murmuro
