// The settings store and its file: loading with its repairs, the exact bytes
// written, the replace-by-rename write, and what a failed save leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/json_text.h"
#include "desktop/desktop.h"
#include "settings/range_choices.h"
#include "settings/secret.h"
#include "settings/settings_api.h"
#include "settings/settings.h"
#include "settings/settings_json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Every field, clear keys included, in one comparable text.
std::string describe(const Settings& s) {
  // The clear keys are added after the record's JSON, each in brackets, so an empty key shows as
  // [] and text can't pass unnoticed from one key to the next.
  return jsonText(settingsToJSON(s), 2) + "\nkeys: [" + s.fieldyKey + "] [" + s.pocketKey + "] [" +
         s.beeToken + "]";
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // The "conf" folder is not made in advance: a test can see whether loading creates it, and
  // saving has to.
  std::filesystem::path file() const { return temp_.path() / "conf" / "settings.json"; }
  std::string fileText() const { return test::readFile(file()).value_or("<no file>"); }

  // Declared first because dataHome_ needs its path while being built.
  TempDir temp_;
  ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
};

TEST_F(SettingsFileTest, NoFileGivesDefaultsAndWritesNothing) {
  auto store = loadSettings(file());
  Settings s = store->get();
  EXPECT_FALSE(s.fieldyEnabled);
  EXPECT_FALSE(s.pocketEnabled);
  EXPECT_FALSE(s.beeEnabled);
  EXPECT_EQ(s.beeMode, "helper");
  EXPECT_EQ(s.beeHelperURL, "http://127.0.0.1:8787");
  EXPECT_TRUE(s.beeConversations);
  EXPECT_FALSE(s.beeDaily);
  EXPECT_EQ(s.formats, std::vector<std::string>{"docx"});
  EXPECT_EQ(s.layout, "combined");
  EXPECT_EQ(s.rangeDays, 7);
  EXPECT_FALSE(s.sampleData);
  EXPECT_EQ(std::filesystem::path(s.outputFolder).filename(), "Murmuro Exports");
  EXPECT_EQ(std::filesystem::path(s.outputFolder).parent_path(),
            std::filesystem::path(documentsFolder()));
  // The joined text is empty only when all three keys are.
  EXPECT_EQ(s.fieldyKey + s.pocketKey + s.beeToken, "");
  // Loading alone must not even create the folder; that waits for the first save.
  EXPECT_FALSE(std::filesystem::exists(file().parent_path()));
}

TEST_F(SettingsFileTest, LoadsMembersWithRepairs) {
  struct Case {
    const char* name;
    std::string text;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    // Each row states only how its result differs from the defaults.
    void (*want)(Settings&);  // applied to the defaults
  };
  // Three groups: records that load, records with a member of the wrong type, and texts that are
  // no record. Names match in any case, so "sampledata" counts as a second "sampleData" and its
  // false wins. 4294967296 is 2 to the 32nd, too big for a 32-bit int; it must give the default 7,
  // not a value cut down to 0.
  const Case cases[] = {
      {"only sample data", R"({"sampleData": true})", [](Settings& s) { s.sampleData = true; }},
      {"every member",
       R"({"fieldyEnabled":true,"pocketEnabled":true,"beeEnabled":true,"beeMode":"token",
           "beeHelperURL":"http://127.0.0.1:9999","beeConversations":false,"beeDaily":true,
           "outputFolder":"/srv/out","formats":["md","pdf"],"layout":"separate","rangeDays":30,
           "sampleData":true})",
       [](Settings& s) {
         s.fieldyEnabled = s.pocketEnabled = s.beeEnabled = true;
         s.beeMode = "token";
         s.beeHelperURL = "http://127.0.0.1:9999";
         s.beeConversations = false;
         s.beeDaily = true;
         s.outputFolder = "/srv/out";
         s.formats = {"md", "pdf"};
         s.layout = "separate";
         s.rangeDays = 30;
         s.sampleData = true;
       }},
      {"Token with a capital", R"({"beeMode":"Token"})", [](Settings&) {}},
      {"empty bee mode", R"({"beeMode":""})", [](Settings&) {}},
      {"empty formats", R"({"formats":[], "sampleData":true})",
       [](Settings& s) { s.sampleData = true; }},
      {"null formats", R"({"formats":null})", [](Settings&) {}},
      {"empty folder and address", R"({"outputFolder":"","beeHelperURL":""})", [](Settings&) {}},
      {"nulls keep defaults",
       R"({"beeConversations":null,"layout":null,"rangeDays":null,"beeMode":null})",
       [](Settings&) {}},
      {"odd layout kept", R"({"layout":"weird","rangeDays":-3})",
       [](Settings& s) {
         s.layout = "weird";
         s.rangeDays = -3;
       }},
      {"names in any case", R"({"SAMPLEDATA":true,"BeeDaily":true,"BEEHELPERURL":"http://h"})",
       [](Settings& s) {
         s.sampleData = s.beeDaily = true;
         s.beeHelperURL = "http://h";
       }},
      {"later duplicate wins", R"({"sampleData":true,"sampledata":false})", [](Settings&) {}},
      {"clear keys never read",
       R"({"fieldyKey":"clear!","FieldyKey":"clear!","pocketEnabled":true})",
       [](Settings& s) { s.pocketEnabled = true; }},
      {"unknown members ignored", R"({"future":{"deep":[1,{"x":null}]},"beeEnabled":true})",
       [](Settings& s) { s.beeEnabled = true; }},
      {"byte order mark from a text editor", "\xEF\xBB\xBF{\"beeDaily\": true}",
       [](Settings& s) { s.beeDaily = true; }},
      {"key that cannot be unprotected", R"({"fieldyKeyEnc":"!!not base64","pocketEnabled":true})",
       [](Settings& s) {
         // Protected text that can't be opened is kept as it stands, while the clear key stays
         // empty and the other members still load.
         s.fieldyKeyEnc = "!!not base64";
         s.pocketEnabled = true;
       }},
      // A member of the wrong type gets its default; the rest is kept.
      {"quoted number", R"({"sampleData":true,"rangeDays":"30"})",
       [](Settings& s) { s.sampleData = true; }},
      {"fraction", R"({"sampleData":true,"rangeDays":30.5})",
       [](Settings& s) { s.sampleData = true; }},
      {"number too big", R"({"sampleData":true,"rangeDays":4294967296})",
       [](Settings& s) { s.sampleData = true; }},
      {"list of numbers", R"({"sampleData":true,"formats":[1]})",
       [](Settings& s) { s.sampleData = true; }},
      {"text for a flag", R"({"frontMatter":"yes","beeDaily":true})",
       [](Settings& s) { s.beeDaily = true; }},
      {"list for a text", R"({"outputFolder":["a"],"sampleData":true})",
       [](Settings& s) { s.sampleData = true; }},
      // Anything that is no record: the defaults (and the file set aside).
      {"not an object", R"([{"sampleData":true}])", [](Settings&) {}},
      {"null", "null", [](Settings&) {}},
      {"empty file", "", [](Settings&) {}},
      {"garbage", "\x89PNG\r\n\x1a\n", [](Settings&) {}},
      {"cut off", R"({"sampleData":true,"formats":["md")", [](Settings&) {}},
      {"trailing comma", R"({"sampleData":true,})", [](Settings&) {}},
      {"trailing garbage", R"({"sampleData":true} x)", [](Settings&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes the file anew for each row, so a text set aside by an earlier row has no influence.
    test::writeFile(file(), c.text);
    Settings want = defaultSettings();
    c.want(want);
    // Compares the full description, so a repair that also touched some other member would fail
    // its row.
    EXPECT_EQ(describe(loadSettings(file())->get()), describe(want));
  }
}

// A saved range means the days the page shows for it; other numbers are
// that many days ending today.
TEST(RangeChoices, SavedCodesMeanThePagesDays) {
  struct Case {
    // By the rows, 1 is today, 2 yesterday, 31 the current month up to today and 62 the whole
    // month before. Other positive numbers count days with today included: 30 on 2027-01-03 starts
    // on 2026-12-05, 27 days in December and 3 in January. Zero and negative numbers mean seven
    // days.
    int code;
    const char* today;
    const char* first;
    const char* last;
  } cases[] = {
      {1, "2027-01-03", "2027-01-03", "2027-01-03"},
      {2, "2027-01-03", "2027-01-02", "2027-01-02"},
      {2, "2027-01-01", "2026-12-31", "2026-12-31"},
      {7, "2027-01-03", "2026-12-28", "2027-01-03"},
      {30, "2027-01-03", "2026-12-05", "2027-01-03"},
      {31, "2027-01-03", "2027-01-01", "2027-01-03"},
      {62, "2027-01-03", "2026-12-01", "2026-12-31"},
      {62, "2024-03-15", "2024-02-01", "2024-02-29"},
      {3, "2027-01-03", "2027-01-01", "2027-01-03"},
      {14, "2027-01-03", "2026-12-21", "2027-01-03"},
      {0, "2027-01-03", "2026-12-28", "2027-01-03"},
      {-3, "2027-01-03", "2026-12-28", "2027-01-03"},
  };
  for (const Case& c : cases) {
    const DayRange got = savedRangeDays(c.code, c.today);
    // Joins both ends into one text, so a failure shows the whole range.
    EXPECT_EQ(got.first + " to " + got.last, std::string(c.first) + " to " + c.last)
        << c.code << " on " << c.today;
  }
  // Has to loop by reference, since the checks compare addresses: a lookup must return the table's
  // own row. They also require names and codes to be unique, because a second row with the same
  // code could not be found by it.
  for (const RangeChoice& c : kRangeChoices) {
    EXPECT_EQ(rangeChoiceNamed(c.name), &c);
    EXPECT_EQ(rangeChoiceOfCode(c.code), &c);
  }
  EXPECT_EQ(rangeChoiceNamed("last7"), nullptr);
}

// The one repair function, by the rules that loading and updating share and
// the ones where they differ.
TEST(RepairSettings, RulesOfLoadingAndOfUpdating) {
  using enum SettingsRepair;
  struct Case {
    const char* name;
    // Selects the rules: kLoaded for a record read from the file, kUpdated for one just changed
    // through the store.
    SettingsRepair repair;
    void (*give)(Settings&);  // applied to the defaults before the repair
    void (*want)(Settings&);  // applied to the defaults
  };
  auto none = [](Settings&) {};
  // Both kinds reset any mode but the exact "token", reset an empty address and leave the range
  // alone. Loading also fills in empty formats and an empty folder, but keeps an odd layout and a
  // blank address. Updating does the reverse: it keeps the empty formats and folder, and resets
  // the layout and the blank address.
  const Case cases[] = {
      {"token kept", kLoaded, [](Settings& s) { s.beeMode = "token"; },
       [](Settings& s) { s.beeMode = "token"; }},
      {"token kept", kUpdated, [](Settings& s) { s.beeMode = "token"; },
       [](Settings& s) { s.beeMode = "token"; }},
      {"Token read as helper", kLoaded, [](Settings& s) { s.beeMode = "Token"; }, none},
      {"TOKEN read as helper", kUpdated, [](Settings& s) { s.beeMode = "TOKEN"; }, none},
      {"empty mode", kUpdated, [](Settings& s) { s.beeMode.clear(); }, none},
      {"empty address", kLoaded, [](Settings& s) { s.beeHelperURL.clear(); }, none},
      {"empty address", kUpdated, [](Settings& s) { s.beeHelperURL.clear(); }, none},
      {"blank address kept", kLoaded, [](Settings& s) { s.beeHelperURL = " \t"; },
       [](Settings& s) { s.beeHelperURL = " \t"; }},
      {"blank address", kUpdated, [](Settings& s) { s.beeHelperURL = " \t"; }, none},
      {"address with a space kept", kUpdated, [](Settings& s) { s.beeHelperURL = "http://h:1 "; },
       [](Settings& s) { s.beeHelperURL = "http://h:1 "; }},
      {"no formats", kLoaded, [](Settings& s) { s.formats.clear(); }, none},
      {"no formats kept", kUpdated, [](Settings& s) { s.formats.clear(); },
       [](Settings& s) { s.formats.clear(); }},
      {"no folder", kLoaded, [](Settings& s) { s.outputFolder.clear(); }, none},
      {"no folder kept", kUpdated, [](Settings& s) { s.outputFolder.clear(); },
       [](Settings& s) { s.outputFolder.clear(); }},
      {"odd layout kept", kLoaded, [](Settings& s) { s.layout = "Separate"; },
       [](Settings& s) { s.layout = "Separate"; }},
      {"odd layout", kUpdated, [](Settings& s) { s.layout = "Separate"; }, none},
      {"no layout", kUpdated, [](Settings& s) { s.layout.clear(); }, none},
      {"separate kept", kUpdated, [](Settings& s) { s.layout = "separate"; },
       [](Settings& s) { s.layout = "separate"; }},
      {"range as it is", kLoaded, [](Settings& s) { s.rangeDays = -3; },
       [](Settings& s) { s.rangeDays = -3; }},
      {"range as it is", kUpdated, [](Settings& s) { s.rangeDays = 0; },
       [](Settings& s) { s.rangeDays = 0; }},
  };
  for (const Case& c : cases) {
    // Some names occur once for each kind of repair, so the trace has to say which one failed.
    SCOPED_TRACE(std::string(c.name) + (c.repair == kLoaded ? " (loaded)" : " (updated)"));
    Settings got = defaultSettings(), want = defaultSettings();
    // The order matters: damage first, then repair. The expected settings start from their own
    // fresh defaults and never go through the repair.
    c.give(got);
    repairSettings(got, c.repair);
    c.want(want);
    EXPECT_EQ(describe(got), describe(want));
  }
}

TEST_F(SettingsFileTest, DirectoryInPlaceOfTheFileGivesDefaultsAndIsNeverReplaced) {
  // Creates a folder at the path of the settings file itself.
  std::filesystem::create_directories(file());
  auto store = loadSettings(file());
  EXPECT_EQ(describe(store->get()), describe(defaultSettings()));
  // The defaults alone would look like a first start; the problem text is what tells the two
  // apart.
  EXPECT_NE(store->fileState().problem.find("couldn't be read"), std::string::npos);
  // The save fails because a file can't be renamed over a folder.
  EXPECT_FALSE(store->update([](Settings& s) { s.sampleData = true; }).ok());
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(SettingsFileTest, WrongTypesAreNamedAndAFileThatIsNoRecordIsSetAsideBeforeAnySave) {
  test::writeFile(file(), R"({"frontMatter":"yes","rangeDays":"30","beeEnabled":true})");
  auto repaired = loadSettings(file());
  // Repaired members are named in a list of their own. The file is still a usable record, so no
  // problem is reported and the sound member is kept.
  EXPECT_EQ(repaired->fileState().repaired, (std::vector<std::string>{"frontMatter", "rangeDays"}));
  EXPECT_TRUE(repaired->fileState().problem.empty());
  EXPECT_TRUE(repaired->get().beeEnabled);

  const std::filesystem::path folder = file().parent_path();
  // Two rounds: the second finds the first name taken and must pick the numbered one, so the
  // earlier copy is not overwritten.
  for (const char* aside : {"settings unreadable.json", "settings unreadable 2.json"}) {
    SCOPED_TRACE(aside);
    // The comma before the closing brace makes the whole text unreadable. It still holds a
    // protected token, which would be lost if the next save simply replaced the file.
    const std::string broken = R"({"beeEnabled": true, "beeTokenEnc": "kept",})";
    test::writeFile(file(), broken);
    auto store = loadSettings(file());
    const SettingsFileState& state = store->fileState();
    EXPECT_TRUE(state.setAside);
    EXPECT_NE(state.problem.find(file().string()), std::string::npos) << state.problem;
    EXPECT_NE(state.problem.find(std::string("kept as \"") + aside + "\" beside it"),
              std::string::npos)
        << state.problem;
    // The copy is there right after loading, before any save could write over the broken text.
    EXPECT_EQ(test::readFile(folder / aside).value_or(""), broken);
    // Saving now creates a new settings.json, and the copy must come through unchanged.
    ASSERT_TRUE(store->update([](Settings& s) { s.sampleData = true; }).ok());
    EXPECT_EQ(test::readFile(folder / aside).value_or(""), broken);
  }
}

TEST_F(SettingsFileTest, WritesExactBytes) {
  auto store = loadSettings(file());
  // Sets values that exercise the writer: a letter outside ASCII, angle brackets, an ampersand,
  // quotes and a list of two.
  Error err = store->update([](Settings& s) {
    s.fieldyEnabled = true;
    s.beeMode = "token";
    s.outputFolder = "/home/zoë/<Exports> & \"more\"";
    s.formats = {"md", "pdf"};
    s.layout = "separate";
    s.rangeDays = 30;
  });
  ASSERT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(fileText(),
            "{\n"
            "  \"fieldyEnabled\": true,\n"
            "  \"pocketEnabled\": false,\n"
            "  \"beeEnabled\": false,\n"
            "  \"beeMode\": \"token\",\n"
            "  \"beeHelperURL\": \"http://127.0.0.1:8787\",\n"
            "  \"beeConversations\": true,\n"
            "  \"beeDaily\": false,\n"
            "  \"outputFolder\": \"/home/zoë/\\u003cExports\\u003e \\u0026 \\\"more\\\"\",\n"
            "  \"formats\": [\n"
            "    \"md\",\n"
            "    \"pdf\"\n"
            "  ],\n"
            "  \"layout\": \"separate\",\n"
            "  \"rangeDays\": 30,\n"
            "  \"sampleData\": false\n"
            "}");

  ASSERT_TRUE(store->update([](Settings& s) { s.formats.clear(); }).ok());
  // An empty list is written as [] on one line; the newline before it and the comma after it are
  // part of the match.
  EXPECT_NE(fileText().find("\n  \"formats\": [],\n"), std::string::npos) << fileText();
}

TEST_F(SettingsFileTest, KeysReachTheFileOnlyProtected) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store
                  ->update([](Settings& s) {
                    s.fieldyKey = "fy_clear_key_123";
                    s.beeToken = "bee_clear_token_456";
                    s.pocketKeyEnc = "stale protected text";  // recomputed from the empty clear key
                  })
                  .ok());
  // Looks at the raw text of the file, so a clear key under any member name would be found.
  std::string text = fileText();
  EXPECT_EQ(text.find("fy_clear_key_123"), std::string::npos);
  EXPECT_EQ(text.find("bee_clear_token_456"), std::string::npos);
  EXPECT_EQ(text.find("pocketKeyEnc"), std::string::npos);
  EXPECT_EQ(text.find("stale"), std::string::npos);
  // The protected members follow the others, in record order.
  std::size_t sample = text.find("\"sampleData\"");
  std::size_t fieldy = text.find("\"fieldyKeyEnc\"");
  std::size_t bee = text.find("\"beeTokenEnc\"");
  // find returns npos, the largest value, for a missing text. A strictly rising chain whose last
  // position isn't npos therefore proves that all three were found.
  EXPECT_TRUE(sample < fieldy && fieldy < bee && bee != std::string::npos) << text;

  Settings back = loadSettings(file())->get();
  // The keys come back in clear, so the protected text can be opened again by a fresh load.
  EXPECT_EQ(back.fieldyKey, "fy_clear_key_123");
  EXPECT_EQ(back.pocketKey, "");
  EXPECT_EQ(back.beeToken, "bee_clear_token_456");

  // A second save protects afresh; both files read back to the same keys.
  ASSERT_TRUE(store->update([](Settings&) {}).ok());
  Settings again = loadSettings(file())->get();
  // The same key gives different protected text on each save, so equality of files can't be used
  // to tell whether keys are equal.
  EXPECT_NE(again.fieldyKeyEnc, back.fieldyKeyEnc);
  EXPECT_EQ(again.fieldyKey, "fy_clear_key_123");
}

// Names in `dir` other than `keep`.
std::vector<std::string> othersIn(const std::filesystem::path& dir, const std::string& keep) {
  std::vector<std::string> names;
  // The iterator gives no particular order, so a caller expecting more than one name has to sort
  // the result.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  }
  return names;
}

TEST_F(SettingsFileTest, SaveReplacesTheFileAndLeavesNoTemporaryFile) {
  // Holds a member that Settings doesn't know. The save writes the record out anew from Settings,
  // so "extra" disappears while rangeDays is carried over.
  test::writeFile(file(), R"({"rangeDays": 30, "extra": "dropped on save"})");
  auto store = loadSettings(file());
  ASSERT_TRUE(store->update([](Settings& s) { s.sampleData = true; }).ok());
  EXPECT_EQ(othersIn(file().parent_path(), "settings.json"), std::vector<std::string>{});
  Settings back = loadSettings(file())->get();
  EXPECT_TRUE(back.sampleData);
  EXPECT_EQ(back.rangeDays, 30);
  EXPECT_EQ(fileText().find("extra"), std::string::npos);
}

// The new file must be on the disk before it takes the old one's name:
// when it cannot be forced there, the old file stays as it was.
TEST_F(SettingsFileTest, SaveWhoseSyncFailsKeepsTheOldFile) {
  test::writeFile(file(), R"({"rangeDays": 30})");
  const std::string before = fileText();
  auto store = loadSettings(file());
  // Collects the names handed to the sync step, which shows what was synced and how often.
  std::vector<std::string> synced;
  Error err;
  {
    // Stands in for the sync while it is in scope; the inner braces end that before the checks
    // below.
    ScopedSyncFault fault([&](const std::filesystem::path& path) {
      synced.push_back(path.filename().string());
      return Error::other("fsync: Input/output error");
    });
    err = store->update([](Settings& s) { s.sampleData = true; });
  }
  EXPECT_NE(err.text().find("Input/output error"), std::string::npos) << err.text();
  // One attempt only: the first failure ends the save, with no second try.
  ASSERT_EQ(synced.size(), 1u);
  // The name with a further ending shows that the temporary file was being synced, not the
  // settings file.
  EXPECT_TRUE(synced[0].starts_with("settings.json.")) << synced[0];
  EXPECT_EQ(fileText(), before);
  // The temporary file is removed after the failure as well.
  EXPECT_EQ(othersIn(file().parent_path(), "settings.json"), std::vector<std::string>{});
}

TEST_F(SettingsFileTest, LoadRemovesWhatAnInterruptedSaveLeft) {
  test::writeFile(file(), R"({"rangeDays": 30})");
  const std::filesystem::path folder = file().parent_path();
  // Only the first name has the form a save uses: the settings file's name, twelve hexadecimal
  // digits and .tmp. The others differ in one point each: a word in place of the digits, another
  // file's name, and ten digits instead of twelve. They might belong to someone else, so they must
  // stay.
  for (const char* name : {"settings.json.0123456789ab.tmp", "settings.json.notes.tmp",
                           "other.json.0123456789ab.tmp", "settings.json.0123456789.tmp"}) {
    test::writeFile(folder / name, "left");
  }
  // Loading does the clearing up; no save is needed.
  EXPECT_EQ(loadSettings(file())->get().rangeDays, 30);
  std::vector<std::string> left = othersIn(folder, "settings.json");
  // Folder order is unspecified, so the names are sorted before they are compared with a sorted
  // list.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left,
            (std::vector<std::string>{"other.json.0123456789ab.tmp", "settings.json.0123456789.tmp",
                                      "settings.json.notes.tmp"}));
}

TEST_F(SettingsFileTest, PlantedTemporaryNameIsNeverFollowed) {
  // A link where a fixed temporary name would be, pointing at a file that
  // must survive the save untouched.
  const std::filesystem::path victim = temp_.path() / "victim";
  test::writeFile(victim, "precious");
  auto store = loadSettings(file());
  // This first save creates the folder that the link is then put in.
  ASSERT_TRUE(store->update([](Settings&) {}).ok());
  std::error_code ec;
  std::filesystem::create_symlink(victim, file().string() + ".tmp", ec);
  // Some systems refuse to create links, in which case there is nothing to test.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  ASSERT_TRUE(store->update([](Settings& s) { s.beeDaily = true; }).ok());
  // Reading the file behind the link shows that the save did not write through it.
  EXPECT_EQ(test::readFile(victim), "precious");
  EXPECT_TRUE(loadSettings(file())->get().beeDaily);
}

TEST_F(SettingsFileTest, NonUTF8BytesAreRepairedAndTheKeysKept) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store
                  ->update([](Settings& s) {
                    s.fieldyKey = "fy_kept_key_1234";
                    s.outputFolder = "Notes";
                  })
                  .ok());
  // An editor that saves in a legacy code page turns "é" into one byte.
  std::string text = fileText();
  // Seven is the length of "Notes" with its quotes. The space after \xe9 ends the escape, which
  // would otherwise take in any hexadecimal digits that followed.
  text.replace(text.find("\"Notes\""), 7, "\"Caf\xe9 Notes\"");
  test::writeFile(file(), text);
  Settings s = loadSettings(file())->get();
  // The lone byte becomes U+FFFD and the rest of the text stays, so the file counts as a record
  // and is not set aside.
  EXPECT_EQ(s.outputFolder, "Caf\uFFFD Notes");
  // A file set aside would have cost the user the saved key.
  EXPECT_EQ(s.fieldyKey, "fy_kept_key_1234");
}

TEST_F(SettingsFileTest, WhatWouldNotLoadIsNeverSaved) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store
                  ->update([](Settings& s) {
                    s.fieldyKey = "fy_kept_key_1234";
                    s.sampleData = true;
                  })
                  .ok());
  const std::string before = fileText();
  // 2 << 20 is 2,097,152 bytes, which makes the record too large to be loaded again; the update
  // has to refuse it before the file is replaced.
  Error err = store->update([](Settings& s) { s.outputFolder.assign(2 << 20, 'x'); });
  EXPECT_FALSE(err.ok());
  EXPECT_EQ(fileText(), before);
  // Here memory does not keep the change, unlike after a failed write; otherwise every later save
  // would fail for the same reason.
  EXPECT_NE(store->get().outputFolder.size(), std::size_t{2 << 20});
  Settings back = loadSettings(file())->get();
  EXPECT_TRUE(back.sampleData);
  EXPECT_EQ(back.fieldyKey, "fy_kept_key_1234");
}

TEST_F(SettingsFileTest, CreatesMissingFolders) {
  // Neither "a" nor "b" exists, so the save has to create more than one level.
  std::filesystem::path nested = temp_.path() / "a" / "b" / "settings.json";
  auto store = loadSettings(nested);
  ASSERT_TRUE(store->update([](Settings& s) { s.beeDaily = true; }).ok());
  EXPECT_TRUE(loadSettings(nested)->get().beeDaily);
}

TEST_F(SettingsFileTest, FailedSaveKeepsTheChangeInMemory) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store->update([](Settings& s) { s.rangeDays = 30; }).ok());
  std::string before = fileText();

  // A folder (not empty) where the file belongs makes the rename fail.
  std::filesystem::remove(file());
  // Creates a folder under the settings file's name with something in it.
  test::writeFile(file() / "inside", "");
  Error err = store->update([](Settings& s) { s.sampleData = true; });
  EXPECT_FALSE(err.ok());
  EXPECT_NE(err.text().find("settings.json"), std::string::npos) << err.text();
  // The new file was already written when the rename failed, so this shows that it was cleaned up.
  EXPECT_EQ(othersIn(file().parent_path(), "settings.json"), std::vector<std::string>{});
  EXPECT_TRUE(store->get().sampleData);

  // A file where the folder belongs makes creating the folder fail.
  test::writeFile(temp_.path() / "blocker", "");
  // Loading from a path that leads through a regular file still gives a usable store; only the
  // save reports the error.
  auto blocked = loadSettings(temp_.path() / "blocker" / "settings.json");
  err = blocked->update([](Settings& s) { s.beeDaily = true; });
  EXPECT_FALSE(err.ok());
  EXPECT_TRUE(blocked->get().beeDaily);
}

#ifndef NDEBUG
// Debug builds only: in a release build the call back into the store is the
// deadlock that the assertion exists to report.
TEST_F(SettingsFileTest, CallingBackFromAChangeFailsItsAssertion) {
  auto store = loadSettings(file());
  // The death check runs its statement in a child process, so the store here stays usable. The
  // pattern "changing_" is matched against the error output and has to follow the text of the
  // assertion.
  EXPECT_DEATH((void)store->update([&](Settings&) { (void)store->get(); }), "changing_");
  EXPECT_DEATH((void)store->update([&](Settings&) { (void)store->update([](Settings&) {}); }),
               "changing_");
}
#endif

TEST_F(SettingsFileTest, ConcurrentUpdatesAreNotLost) {
  auto store = loadSettings(file());
  ASSERT_TRUE(store->update([](Settings& s) { s.rangeDays = 0; }).ok());
  // Each step reads and writes rangeDays inside one update. If two changes could overlap, both
  // might start from the same number and one step would be lost.
  auto bump = [&] {
    for (int i = 0; i < 20; ++i)
      EXPECT_TRUE(store->update([](Settings& s) { ++s.rangeDays; }).ok());
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  // Two threads of twenty steps each, starting from 0.
  EXPECT_EQ(store->get().rangeDays, 40);
  // The file must hold the last change too: if a save with older settings could finish after a
  // newer one, this could read less than 40.
  EXPECT_EQ(loadSettings(file())->get().rangeDays, 40);
}

}  // namespace
}  // namespace murmuro

namespace murmuro {
namespace {

// Saved exports live in the file with the rest, read back member by member
// with the repairs, and the page's settings call never touches them.
TEST_F(SettingsFileTest, SavedExportsRoundTripWithTheirRepairs) {
  std::filesystem::create_directories(file().parent_path());
  // Six entries, of which three survive. "daily NOTES" repeats the first name in another case, one
  // entry is not an object, and one name is blank. The kept entries are repaired member by member:
  // the first name loses its outer spaces, and the hour given as a word becomes 0.
  test::writeFile(file(), R"({"savedExports": [
      {"name": "  Daily notes ", "formats": ["md"], "layout": "daily", "folder": "~/Vault",
       "folderTemplate": "{yyyy}/{mm}", "notesNames": true, "tags": ["meeting"],
       "scheduled": true, "hour": 23, "minute": 30},
      {"name": "daily NOTES", "layout": "separate"},
      "not an object",
      {"name": "   "},
      {"name": "Hourly", "layout": "weekly", "scheduled": true, "everyHours": 5},
      {"name": "Typed", "hour": "ten", "formats": ["pdf"]}]})");
  auto store = loadSettings(file());
  const std::vector<SavedExport> saved = store->get().savedExports;
  ASSERT_EQ(saved.size(), 3u) << describe(store->get());
  EXPECT_EQ(saved[0].name, "Daily notes");
  EXPECT_EQ(saved[0].layout, "daily");
  EXPECT_EQ(saved[0].folderTemplate, "{yyyy}/{mm}");
  EXPECT_TRUE(saved[0].notesNames && saved[0].scheduled);
  EXPECT_EQ(saved[0].tags, std::vector<std::string>{"meeting"});
  // "weekly" is not taken as a layout here and becomes "combined", although loading keeps an odd
  // layout in the main settings.
  EXPECT_EQ(saved[1].layout, "combined");
  EXPECT_FALSE(saved[1].scheduled);  // every 5 hours can't be spaced evenly
  EXPECT_EQ(saved[2].formats, std::vector<std::string>{"pdf"});
  EXPECT_EQ(saved[2].hour, 0);
  // Repairs inside saved exports, such as the hour set to 0, are not listed among the repaired
  // members.
  EXPECT_EQ(store->fileState().repaired, std::vector<std::string>{});

  ASSERT_TRUE(store->update([](Settings& s) { s.rangeDays = 3; }).ok());
  auto again = loadSettings(file());
  // The repaired entries must load back exactly as saved, so a second load finds nothing more to
  // change.
  EXPECT_EQ(jsonText(settingsToJSON(again->get()), 2), jsonText(settingsToJSON(store->get()), 2));

  // Sends an empty list on purpose. A missing member would not show whether the call ignores
  // "savedExports" or merely didn't receive it.
  const ApiReply reply =
      handleSettings(*again, R"({"formats": ["txt"], "savedExports": []})", true);
  EXPECT_FALSE(reply.contains("error"));
  EXPECT_EQ(again->get().savedExports.size(), 3u);
  // The reply still shows the saved exports, so the page can read them although it can't change
  // them by this call.
  EXPECT_EQ(reply["settings"]["savedExports"][0]["name"], "Daily notes");
}

TEST(SavedExportNames, Checks) {
  std::vector<SavedExport> saved(2);
  saved[0].name = "Daily notes";
  saved[1].name = "Weekly";
  EXPECT_TRUE(checkSavedExportName("Nightly", saved).ok());
  EXPECT_EQ(checkSavedExportName("  ", saved).text(), "Give the saved export a name.");
  // Spaces at the ends and letter case don't make a name different. The message gives the stored
  // spelling, not the one typed.
  EXPECT_EQ(checkSavedExportName(" DAILY notes", saved).text(),
            "A saved export is already called \"Daily notes\".");
  // The last argument points at the entry being renamed, which is left out of the comparison;
  // without it, a change of case alone would clash with itself.
  EXPECT_TRUE(checkSavedExportName("daily Notes", saved, &saved[0]).ok());  // a rename
  // One character over the limit of 80.
  EXPECT_EQ(checkSavedExportName(std::string(81, 'n'), saved).text(),
            "Keep the name to 80 characters or fewer.");
  // The result points into the vector, so it must not be used after the resize that follows.
  EXPECT_EQ(findSavedExport(saved, " weekly "), &saved[1]);
  saved.resize(kMostSavedExports);
  // Gives the added entries distinct names, starting after the two named above. With the list
  // full, even a new and valid name is refused.
  for (std::size_t i = 2; i < saved.size(); ++i) saved[i].name = "n" + std::to_string(i);
  EXPECT_EQ(checkSavedExportName("One more", saved).text(),
            "There are 50 saved exports already. Remove one first.");
}

}  // namespace
}  // namespace murmuro
