// The settings call: decoding the page's body, the update rules, key
// cleaning and the hints of the view.
#include <gtest/gtest.h>

#include <string>

#include "base/json_text.h"
#include "settings/settings.h"
#include "settings/services.h"
#include "settings/settings_api.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Sends JSON bodies to handleSettings as text and compares three things: the reply, the store's
// settings in memory, and the bytes of the settings file. The fixture first saves known keys, so a
// key that is lost, replaced or shown in clear can be told apart. A load request only returns the
// view, a readable body rewrites the settings and saves them, and an unreadable one gets a fixed
// error and changes nothing. The last test calls cleanKey directly, without a store.
constexpr char kFieldy[] = "fy_saved_key_1111";
// Eight bytes, the shortest length whose hint still shows the ending; at seven bytes the hint is
// just "saved".
constexpr char kPocket[] = "pk_saved";
constexpr char kBee[] = "bee_saved_token_2222";

// Gives each test its own folder and a store whose file already exists with all three keys in it,
// so tests may dereference readFile's result without checking it.
class SettingsCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = loadSettings(file());
    // The save must succeed here, since later comparisons start from the file it writes. A fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_TRUE(store_
                    ->update([](Settings& s) {
                      s.fieldyKey = kFieldy;
                      s.pocketKey = kPocket;
                      s.beeToken = kBee;
                      s.fieldyEnabled = true;
                      s.rangeDays = 30;
                    })
                    .ok());
  }

  std::filesystem::path file() const { return temp_.path() / "settings.json"; }
  // Returns the reply as text, so a comparison covers the order of members too. A false bodyOk
  // means that the body could not be read whole, whatever text was passed along.
  std::string call(const std::string& body, bool bodyOk = true) {
    return jsonText(handleSettings(*store_, body, bodyOk));
  }

  // Must stay declared before dataHome_, whose initializer calls temp_.path(); members are built
  // in declaration order and destroyed in reverse.
  TempDir temp_;
  ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
  std::unique_ptr<SettingsStore> store_;
};

// A true "load" overrides the rest of the body: the new key, the sample flag and the clear flag
// sent with it are all ignored.
TEST_F(SettingsCallTest, LoadChangesNothing) {
  std::string fileBefore = *test::readFile(file());
  std::string reply =
      call(R"({"load":true,"newFieldyKey":"new-key-9999","sampleData":true,"clearBeeToken":true})");
  EXPECT_EQ(reply, jsonText(nlohmann::ordered_json{{"settings", settingsView(*store_)}}));
  Settings s = store_->get();
  EXPECT_EQ(s.fieldyKey, kFieldy);
  EXPECT_EQ(s.beeToken, kBee);
  EXPECT_FALSE(s.sampleData);
  // Equal bytes prove that nothing was saved at all: another save would protect the same keys
  // afresh and so change the text.
  EXPECT_EQ(*test::readFile(file()), fileBefore);
}

TEST_F(SettingsCallTest, ViewListsMembersInOrderWithHintsOnly) {
  // Puts a recognisable text in the protected member; the last check searches the whole view for
  // it.
  ASSERT_TRUE(store_->update([](Settings& s) { s.fieldyKeyEnc = "in memory only"; }).ok());
  nlohmann::ordered_json v = settingsView(*store_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : v.items()) keys.push_back(key);
  // The ordered JSON keeps insertion order, so this fails on a member added, dropped or moved. A
  // change to the view needs the same change here.
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "fieldyEnabled",    "pocketEnabled", "beeEnabled",   "beeMode",      "beeHelperURL",
                "beeConversations", "beeDaily",      "outputFolder", "formats",      "layout",
                "rangeDays",        "sampleData",    "hasFieldyKey", "hasPocketKey", "hasBeeToken",
                "fieldyHint",       "pocketHint",    "beeHint",      "platform",     "services"}));
  // The table of services, row for row, for the page to draw its apps from.
  ASSERT_EQ(v["services"].size(), kServiceCount);
  for (std::size_t i = 0; i < kServiceCount; ++i) {
    const nlohmann::ordered_json& row = v["services"][i];
    EXPECT_EQ(row["name"], kServices[i].name);
    EXPECT_EQ(row["hasKey"], kServices[i].hasKey);
    EXPECT_EQ(row["newKey"], kServices[i].newKey);
    // The view tells only whether the row has options, as a flag, and not the options themselves.
    EXPECT_EQ(row["options"], kServices[i].options != nullptr);
  }
  EXPECT_EQ(v["services"][0]["keyPrefix"], "fy_");
  EXPECT_EQ(v["fieldyHint"], "saved, ends in \u20261111");
  EXPECT_EQ(v["pocketHint"], "saved, ends in \u2026aved");
  EXPECT_EQ(v["hasBeeToken"], true);
  std::string text = jsonText(v);
  // Searches with the underscore because the hint rightly contains "1111"; "_1111" could come only
  // from a longer piece of the key.
  EXPECT_EQ(text.find("_1111"), std::string::npos);
  EXPECT_EQ(text.find("in memory only"), std::string::npos);
}

TEST_F(SettingsCallTest, HintsByKeyLength) {
  struct Case {
    std::string key;
    std::string hint;
  };
  // Length is counted in bytes: seven give no ending, eight give the last four. In the last row
  // "-" takes one byte and "€" three, so the four bytes end on a whole character.
  const Case cases[] = {
      {"", ""},
      {"1234567", "saved"},
      {"12345678", "saved, ends in \u20265678"},
      {"schlüssel-€", "saved, ends in \u2026-€"},  // the last four bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(store_->update([&](Settings& s) { s.pocketKey = c.key; }).ok());
    nlohmann::ordered_json v = settingsView(*store_);
    EXPECT_EQ(v["pocketHint"], c.hint);
    EXPECT_EQ(v["hasPocketKey"], !c.key.empty());
  }
}

// A member missing from the body becomes the zero value of its type, neither the saved value nor
// the default: rangeDays goes from 30 to 0 and beeConversations to false. The update repair then
// fills in mode, address and layout but leaves formats and folder empty. Keys change only through
// their "new" and "clear" members.
TEST_F(SettingsCallTest, EmptyObjectResetsMembersButKeepsKeys) {
  std::string reply = call("{}");
  Settings s = store_->get();
  EXPECT_FALSE(s.fieldyEnabled || s.pocketEnabled || s.beeEnabled || s.beeConversations ||
               s.beeDaily || s.sampleData);
  EXPECT_EQ(s.outputFolder, "");
  EXPECT_TRUE(s.formats.empty());
  EXPECT_EQ(s.rangeDays, 0);
  EXPECT_EQ(s.beeMode, "helper");
  EXPECT_EQ(s.beeHelperURL, "http://127.0.0.1:8787");
  EXPECT_EQ(s.layout, "combined");
  EXPECT_EQ(s.fieldyKey, kFieldy);
  EXPECT_EQ(s.pocketKey, kPocket);
  EXPECT_EQ(s.beeToken, kBee);
  EXPECT_EQ(reply, jsonText(nlohmann::ordered_json{{"settings", settingsView(*store_)}}));
  // Saved: the file says so, and still opens the keys.
  Settings back = loadSettings(file())->get();
  // Zero survives the reload because loading leaves any whole number in rangeDays as it is; empty
  // formats would come back as the default.
  EXPECT_EQ(back.rangeDays, 0);
  EXPECT_EQ(back.fieldyKey, kFieldy);
}

TEST_F(SettingsCallTest, AppliesTheUpdateRules) {
  struct Case {
    const char* body;
    // Picks the member to compare; a value the chain below doesn't name falls through to the
    // layout.
    std::string field;  // "fieldy", "pocket", "bee", "mode", "url", "layout"
    std::string want;
  };
  // A new key that is null or cleans to nothing leaves the saved one, and a clear flag wins over a
  // new key in the same body. Clearing one service's key leaves the others alone. Member names
  // match in any case, but the values "token" and "separate" must match exactly.
  const Case cases[] = {
      {R"({"newFieldyKey":"   "})", "fieldy", kFieldy},
      {R"({"newFieldyKey":"\"\"''"})", "fieldy", kFieldy},
      {R"({"newFieldyKey":null})", "fieldy", kFieldy},
      {R"({"newFieldyKey":"  Bearer fy_new_0001  "})", "fieldy", "fy_new_0001"},
      {R"({"newFieldyKey":"'Bearer fy_new_0002'"})", "fieldy", "Bearer fy_new_0002"},
      {R"({"newFieldyKey":"bearer bearer fy_new_0003"})", "fieldy", "bearer fy_new_0003"},
      {R"({"newFieldyKey":"Bearer bearer fy_new_0004"})", "fieldy", "fy_new_0004"},
      {R"({"newPocketKey":"\u00a0pk_new\n"})", "pocket", "pk_new"},
      {R"({"newPocketKey":"pk_new","clearPocketKey":true})", "pocket", ""},
      {R"({"clearBeeToken":true})", "bee", ""},
      {R"({"clearBeeToken":true})", "fieldy", kFieldy},
      {R"({"newBeeToken":"\"bee_new\""})", "bee", "bee_new"},
      {R"({"NEWBEETOKEN":"bee_any_case"})", "bee", "bee_any_case"},
      {R"({"fieldyKey":"sent in clear","fieldyKeyEnc":"junk"})", "fieldy", kFieldy},
      {R"({"beeMode":"TOKEN"})", "mode", "helper"},
      {R"({"beeMode":"token"})", "mode", "token"},
      {R"({"beeHelperURL":" \t "})", "url", "http://127.0.0.1:8787"},
      {R"({"beeHelperURL":"http://127.0.0.1:9000 "})", "url", "http://127.0.0.1:9000 "},
      {R"({"layout":"separate"})", "layout", "separate"},
      {R"({"layout":"Separate"})", "layout", "combined"},
      {R"({"layout":"weird","hasFieldyKey":true,"fieldyHint":"saved"})", "layout", "combined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Every case starts from the saved keys.
    ASSERT_TRUE(store_
                    ->update([](Settings& s) {
                      s.fieldyKey = kFieldy;
                      s.pocketKey = kPocket;
                      s.beeToken = kBee;
                    })
                    .ok());
    std::string reply = call(c.body);
    // With position 0, rfind can match only at the start, so this tells a settings reply from an
    // error reply.
    ASSERT_EQ(reply.rfind("{\"settings\":", 0), 0u) << reply;
    Settings s = store_->get();
    // Each arm names a string inside s, so got is a reference into s and must not outlive it.
    const std::string& got = c.field == "fieldy"   ? s.fieldyKey
                             : c.field == "pocket" ? s.pocketKey
                             : c.field == "bee"    ? s.beeToken
                             : c.field == "mode"   ? s.beeMode
                             : c.field == "url"    ? s.beeHelperURL
                                                   : s.layout;
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(SettingsCallTest, StoresMembersAsSentAndIgnoresWhatFollowsTheBody) {
  // Reading stops at the end of the first object, whereas the settings file is refused when text
  // follows its object. A relative folder, an unknown format and a negative range are stored
  // without complaint.
  call(R"({"fieldyEnabled":false,"beeEnabled":true,"beeDaily":true,"outputFolder":"rel/out",
           "formats":["pdf","bogus"],"rangeDays":-5,"sampleData":true} and whatever follows)");
  Settings s = store_->get();
  EXPECT_FALSE(s.fieldyEnabled);
  EXPECT_TRUE(s.beeEnabled && s.beeDaily && s.sampleData);
  EXPECT_EQ(s.outputFolder, "rel/out");
  EXPECT_EQ(s.formats, (std::vector<std::string>{"pdf", "bogus"}));
  EXPECT_EQ(s.rangeDays, -5);
}

TEST_F(SettingsCallTest, UnreadableBodyChangesNothing) {
  std::string fileBefore = *test::readFile(file());
  const std::string before = jsonText(settingsView(*store_));
  struct Case {
    std::string body;
    bool bodyOk;
  };
  // One member of the wrong type rejects the whole body, unlike loading the file, which resets
  // just that member. The last row is valid JSON, so only its false bodyOk can cause the error.
  const Case cases[] = {
      {"", true},
      {"not json", true},
      {"{\"sampleData\":true", true},
      {"[]", true},
      {"null", true},
      {"\"text\"", true},
      {R"({"rangeDays":"7"})", true},
      {R"({"formats":"docx"})", true},
      {R"({"newFieldyKey":5})", true},
      {R"({"clearFieldyKey":"yes"})", true},
      {R"({"load":1})", true},
      {R"({"sampleData":true})", false},  // cut off by the size limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(call(c.body, c.bodyOk), R"({"error":"Couldn't read the settings."})");
    EXPECT_EQ(jsonText(settingsView(*store_)), before);
  }
  EXPECT_EQ(*test::readFile(file()), fileBefore);
}

TEST_F(SettingsCallTest, FailedSaveReportsAndKeepsTheChange) {
  // A folder (not empty) where the file belongs makes the rename fail.
  std::filesystem::remove(file());
  // The file inside keeps the folder from being empty, so the rename can't replace it.
  test::writeFile(file() / "inside", "");
  std::string reply = call(R"({"sampleData":true,"formats":["md"],"newBeeToken":"bee_new_3333"})");
  EXPECT_EQ(reply.rfind(R"({"error":"Couldn't save the settings: )", 0), 0u) << reply;
  EXPECT_NE(reply.find("settings.json"), std::string::npos) << reply;
  Settings s = store_->get();
  // The change stays in memory although the save failed, so the running program goes on with what
  // the user entered.
  EXPECT_TRUE(s.sampleData);
  EXPECT_EQ(s.beeToken, "bee_new_3333");
}

TEST(CleanKey, TidiesPastedKeys) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The rows fit this order: trim white space, Unicode blanks included; remove one "Bearer ", then
  // one "bearer "; trim quotes and spaces from both ends. So "Bearer bearer abc" loses both words
  // but "bearer bearer abc" only one. A prefix inside quotes stays, as the quotes go last, and so
  // does a tab inside them. "Bearer " loses its space first and then no longer matches the prefix.
  const Case cases[] = {
      {"abc", "abc"},
      {"  abc\t\r\n", "abc"},
      {"Bearer abc", "abc"},
      {"bearer abc", "abc"},
      {"BEARER abc", "BEARER abc"},
      {"Bearer  abc", "abc"},
      {"Bearerabc", "Bearerabc"},
      {"Bearer bearer abc", "abc"},
      {"bearer Bearer abc", "Bearer abc"},
      {"bearer bearer abc", "bearer abc"},
      {"\"abc\"", "abc"},
      {"'abc'", "abc"},
      {"' \"abc\" '", "abc"},
      {"'Bearer abc'", "Bearer abc"},
      {"\" Bearer abc\"", "Bearer abc"},
      {"a'b\"c", "a'b\"c"},
      {"\u00a0abc\u3000", "abc"},
      {"'\tabc'", "\tabc"},
      {"", ""},
      {"   ", ""},
      {"''\"\"", ""},
      {"Bearer ", "Bearer"},
  };
  for (const Case& c : cases) {
    // The brackets make blanks at either end visible in a failure message.
    SCOPED_TRACE("[" + c.in + "]");
    EXPECT_EQ(cleanKey(c.in), c.want);
  }
}

}  // namespace
}  // namespace murmuro
