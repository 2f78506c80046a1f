#include "shell/export_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "desktop/desktop.h"
#include "settings/settings.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Decided from the path library at run time, so the code of both branches compiles on every
// platform.
const bool kWindowsPaths = fs::path::preferred_separator == '\\';

// Joins through the path type, which puts in the platform's own separator: "Meeting notes" lands
// under the documents folder with a backslash on Windows and a slash elsewhere.
std::string joined(const std::string& base, const std::string& rest) {
  return pathToUTF8(pathFromUTF8(base) / pathFromUTF8(rest));
}

// Gives an empty string when the variable is unset, since building a string from a null pointer is
// undefined.
std::string home() {
  const char* v = std::getenv(kWindowsPaths ? "USERPROFILE" : "HOME");
  return v ? v : "";
}

// Takes the variable with its signs, because the sentence repeats it as typed: "$NAME" and
// "${NAME}" give different texts.
std::string refusal(const std::string& typed) {
  return "The folder uses " + typed + ", which isn't set on this computer.";
}

// Each row goes through expandFolder once. Blanks and one pair of quotes around the text are
// dropped, a bare name goes under the documents folder, and "~" and variables are replaced.
TEST(ExpandFolder, Table) {
  // Without a home folder the "~" rows would expect nonsense, so the test stops here instead.
  ASSERT_FALSE(home().empty());
  const std::string docs = documentsFolder();
  TempDir dir;
  ScopedEnv var("MURMURO_TEST_FOLDER", dir.text());
  // A variable set to nothing is treated like an unset one: the "$" form is refused and the "%"
  // form stays in the name.
  ScopedEnv empty("MURMURO_TEST_EMPTY", "");
  // On Linux a USERPROFILE (shared in from Windows) is not the home folder.
  ScopedEnv profile("USERPROFILE", kWindowsPaths ? home() : "/mnt/c/Users/someone");
  struct Case {
    std::string typed, want;  // want: the folder, or the refusal's sentence
  };
  // Signs that don't form a complete variable are ordinary characters: "cost $ 5", "a${b" and
  // "100% sure" each become a folder name under the documents folder.
  std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"\"\"", ""},
      {"Meeting notes", joined(docs, "Meeting notes")},
      {"  \"Meeting notes\"  ", joined(docs, "Meeting notes")},
      {"~", home()},
      {"$MURMURO_TEST_FOLDER", dir.text()},
      {"${MURMURO_TEST_FOLDER}", dir.text()},
      {"%MURMURO_TEST_FOLDER%", dir.text()},
      {"cost $ 5", joined(docs, "cost $ 5")},
      {"a${b", joined(docs, "a${b")},
      {"100% sure", joined(docs, "100% sure")},
      {"a%b c%", joined(docs, "a%b c%")},
      {"$MURMURO_TEST_NEVER_SET/Notes", refusal("$MURMURO_TEST_NEVER_SET")},
      {"x/${MURMURO_TEST_NEVER_SET}", refusal("${MURMURO_TEST_NEVER_SET}")},
      // An unset %NAME% stays as typed, as the command processor leaves it.
      {"Sales %MURMURO_TEST_NEVER_SET% notes",
       joined(docs, "Sales %MURMURO_TEST_NEVER_SET% notes")},
      {"%MURMURO_TEST_EMPTY%x", joined(docs, "%MURMURO_TEST_EMPTY%x")},
      {"$MURMURO_TEST_EMPTY/Notes", refusal("$MURMURO_TEST_EMPTY")},
  };
  if (kWindowsPaths) {
    const std::string device = " as a folder name, since it names a device. Choose another folder.";
    // Device names are refused in any part of the path, in either case and with an extension, as
    // "com3.txt" shows. CONSOLE, COM0 and LPT10 only resemble them and pass. Separators are
    // unified and dots resolved: "~/Notes\\deep\..\x\" loses the doubled separator, the "deep\.."
    // pair and the last backslash, leaving Notes\x under home.
    cases.insert(cases.end(),
                 {
                     {"C:\\Notes\\CON", "Windows can't use \"CON\"" + device},
                     {"C:\\Notes\\nul\\x", "Windows can't use \"nul\"" + device},
                     {"LPT1", "Windows can't use \"LPT1\"" + device},
                     {"C:\\com3.txt\\x", "Windows can't use \"com3.txt\"" + device},
                     {"C:\\Notes.",
                      "Windows can't use \"Notes.\" as a folder name, "
                      "since it ends in a dot. Choose another folder."},
                     {"C:\\Trail \\sub",
                      "Windows can't use \"Trail \" as a folder "
                      "name, since it ends in a blank. Choose another "
                      "folder."},
                     {"C:\\CONSOLE\\COM0\\LPT10\\a.b", "C:\\CONSOLE\\COM0\\LPT10\\a.b"},
                     {" \"C:\\Notes\" ", "C:\\Notes"},
                     {"~\\Notes", home() + "\\Notes"},
                     {"~/Notes\\\\deep\\..\\x\\", home() + "\\Notes\\x"},
                     {"$USERPROFILE\\Notes", home() + "\\Notes"},
                     {"%USERPROFILE%\\Notes", home() + "\\Notes"},
                     {"$MURMURO_TEST_FOLDER\\Sub", dir.text() + "\\Sub"},
                     {"\\\\server\\share\\Notes", "\\\\server\\share\\Notes"},
                 });
  } else {
    // The "%NAME%" form works here as well, and "~//Notes/./deep/../x/" shrinks to Notes/x under
    // home.
    cases.insert(cases.end(), {
                                  {" \"/srv/Notes\" ", "/srv/Notes"},
                                  {"~/Notes", home() + "/Notes"},
                                  {"~//Notes/./deep/../x/", home() + "/Notes/x"},
                                  {"$HOME/Notes", home() + "/Notes"},
                                  {"${MURMURO_TEST_FOLDER}/Sub", dir.text() + "/Sub"},
                                  {"%HOME%/Notes", home() + "/Notes"},
                              });
  }
  // A folder that exists as written is used as written.
  const std::string literal = dir.text() + (kWindowsPaths ? "\\" : "/") + "$MURMURO_TEST_NEVER_SET";
  // The folder must exist before the call. The same unset variable is refused in the rows above,
  // so only its presence on disk makes this row come back unchanged.
  std::filesystem::create_directory(pathFromUTF8(literal));
  cases.push_back({literal, literal});
  for (const Case& c : cases) {
    Result<std::string> got = expandFolder(c.typed);
    // A row's result is either the folder or the error's sentence, so one comparison covers both.
    // A refusal where a folder was expected shows up as a mismatch with its text.
    EXPECT_EQ(got.ok() ? *got : errMessage(got.error()), c.want) << "typed: " << c.typed;
  }
}

// A trailing slash doesn't hide the last element, so "/a/b/" gives "b". An empty path still yields
// an entry, which keeps the results in step with the paths.
TEST(BaseNames, LastElementOfEachPath) {
  std::vector<std::string> paths = {"/a/b/c.md", "/a/b/", "c.md", ""};
  std::vector<std::string> want = {"c.md", "b", "c.md", ""};
  if (kWindowsPaths) {
    paths.push_back("C:\\x\\y.pdf");
    want.push_back("y.pdf");
  }
  EXPECT_EQ(baseNames(paths), want);
}

TEST(ReadExportRequest, TypesAreChecked) {
  std::optional<ExportRequest> r = readExportRequest(
      R"({"keys":["a","b"],"formats":["md"],"folder":"F","layout":"separate","from":"2025-03-04","to":null})");
  // Stops the test before the optional is read when it holds nothing.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->formats, std::vector<std::string>{"md"});
  EXPECT_EQ(r->folder, "F");
  EXPECT_EQ(r->layout, "separate");
  EXPECT_EQ(r->from, "2025-03-04");
  // A null date reads the same as an empty one.
  EXPECT_EQ(r->to, "");
  // Fields may be left out, and text after the closing brace is ignored.
  EXPECT_TRUE(readExportRequest(R"({"layout":"combined"} and then anything)"));
  // Refused are an empty text, text that isn't JSON, a top level that isn't an object, and fields
  // of the wrong type, down to a number inside the list of keys.
  for (const char* bad : {"", "nope", "[]", R"({"keys":"a"})", R"({"keys":[1]})", R"({"folder":5})",
                          R"({"formats":{"md":true}})"}) {
    EXPECT_FALSE(readExportRequest(bad)) << bad;
  }
}

// An application record with three fetched items and its settings file in
// a temporary folder.
class ExportCall : public ::testing::Test {
 protected:
  // The store starts with "before" as its folder and no file on disk, so a test can tell whether a
  // call changed the settings or saved them.
  ExportCall() {
    Settings s;
    s.outputFolder = "before";
    app_ = std::make_unique<App>(
        "t", std::make_unique<SettingsStore>(dir_.path() / "settings.json", s), realClock());
    const Timestamp day = localMidnight(2025, 3, 4);
    std::vector<Item> items;
    for (int i = 0; i < 3; ++i) {
      Item item;
      item.key = "sample:" + std::to_string(i);
      item.source = "Bee";
      item.kind = "Conversation";
      item.title = "Talk " + std::to_string(i);
      // Starts at 09:00, 10:00 and 11:00 on 4 March 2025. These times appear in the expected file
      // names, so item 2 becomes "2025-03-04 1100 Bee - Talk 2.md".
      item.start = plusSeconds(day, (9 + i) * 3600);
      item.summary = "Notes.";
      items.push_back(item);
    }
    // No fetch has run: none is current.
    app_->storeItems(nullptr, std::make_shared<const std::vector<Item>>(std::move(items)));
  }

  // The flag stands apart from the text, so a test can mark a well-formed body as not properly
  // received.
  ApiReply call(const std::string& body, bool bodyOk = true) {
    ApiRequest req;
    req.body = body;
    req.bodyOk = bodyOk;
    return handleExport(*app_, req);
  }

  // The fixture doesn't create this folder; its presence after a call shows that the export got as
  // far as writing.
  std::string out() const { return pathToUTF8(dir_.path() / "out"); }
  // The keys come as JSON text and are parsed, so they enter the body as a list and not as a
  // string. The formats include "odt", which the export doesn't know and has to drop. Both dates
  // are the day of the items.
  std::string body(const std::string& keys, const std::string& folder) const {
    nlohmann::json b = {{"keys", nlohmann::json::parse(keys)},
                        {"formats", {"md", "odt"}},
                        {"folder", folder},
                        {"layout", "separate"},
                        {"from", "2025-03-04"},
                        {"to", "2025-03-04"}};
    return b.dump();
  }

  // Declared before the application record, so it is destroyed after it and the folder outlasts
  // the store that points into it.
  TempDir dir_;
  std::unique_ptr<App> app_;
};

// The keys are named as 2, unknown, 0. The unknown one is skipped without an error, and the files
// are listed by start time, not in the order asked for. The folder is typed with blanks and
// quotes, yet the reply and the settings hold it without them.
TEST_F(ExportCall, WritesTheFilesAndRemembersTheChoices) {
  ApiReply reply = call(body(R"(["sample:2","gone","sample:0"])", "  \"" + out() + "\" "));
  EXPECT_EQ(reply.dump(),
            nlohmann::ordered_json(
                {{"files", {"2025-03-04 0900 Bee - Talk 0.md", "2025-03-04 1100 Bee - Talk 2.md"}},
                 {"folder", out()}})
                .dump());
  EXPECT_TRUE(fs::exists(dir_.path() / "out" / "2025-03-04 0900 Bee - Talk 0.md"));
  EXPECT_TRUE(fs::exists(dir_.path() / "out" / "2025-03-04 1100 Bee - Talk 2.md"));

  Settings s = app_->settings->get();
  EXPECT_EQ(s.outputFolder, out());
  EXPECT_EQ(s.formats, std::vector<std::string>{"md"});  // known names only
  EXPECT_EQ(s.layout, "separate");
  EXPECT_TRUE(fs::exists(dir_.path() / "settings.json"));
}

// What is new follows the formats ticked: items saved as Markdown are new
// for PDF, and the reply says what they lack.
TEST_F(ExportCall, NewItemsAreNewForEachFormatTheFolderLacks) {
  nlohmann::json b = nlohmann::json::parse(body(R"(["sample:0","sample:1"])", out()));
  // Asks for the export to be recorded in the folder, which the later questions about new items
  // depend on.
  b["ledger"] = true;
  ASSERT_EQ(call(b.dump()).count("error"), 0u);
  // Asks about the same folder each time and varies only the formats, so differences between
  // replies come from the formats or from changes on disk.
  auto news = [&](std::vector<std::string> formats) {
    ApiRequest req;
    req.body = nlohmann::json({{"folder", out()}, {"formats", formats}}).dump();
    req.bodyOk = true;
    return handleNewItems(*app_, req).dump();
  };
  EXPECT_EQ(news({"md"}), nlohmann::ordered_json({{"ledger", true},
                                                  {"new", {"sample:2"}},
                                                  {"partly", nlohmann::json::array()},
                                                  {"updated", nlohmann::json::array()}})
                              .dump());
  // Items 0 and 1 have Markdown but lack the other two formats, so they are offered again beside
  // item 2, and the sentence counts those 2.
  EXPECT_EQ(news({"md", "pdf", "docx"}),
            nlohmann::ordered_json({{"ledger", true},
                                    {"new", {"sample:0", "sample:1", "sample:2"}},
                                    {"partly", {"2 have Markdown but no PDF or Word yet."}},
                                    {"updated", nlohmann::json::array()}})
                .dump());
  // The record alone isn't enough: once its file is gone, item 0 counts as new again, while item 1
  // stays saved.
  fs::remove(dir_.path() / "out" / "2025-03-04 0900 Bee - Talk 0.md");
  EXPECT_EQ(news({"md"}), nlohmann::ordered_json({{"ledger", true},
                                                  {"new", {"sample:0", "sample:2"}},
                                                  {"partly", nlohmann::json::array()},
                                                  {"updated", nlohmann::json::array()}})
                              .dump());
}

// A record that cannot be saved is told of beside the files written.
TEST_F(ExportCall, RecordThatCannotBeSavedIsToldOf) {
  ScopedSyncFault fault([](const fs::path& path) {
    // Matching the start of the name also catches names with something added after it. Other files
    // sync normally, so the item itself is still written.
    if (pathToUTF8(path.filename()).starts_with(".murmuro-ledger.json"))
      return Error::other("fsync: Input/output error");
    return Error();
  });
  nlohmann::json b = nlohmann::json::parse(body(R"(["sample:0"])", out()));
  b["ledger"] = true;
  ApiReply reply = call(b.dump());
  // The fallback is a null value of size 0, so a reply without the list fails this check instead
  // of throwing.
  EXPECT_EQ(reply.value("files", nlohmann::json()).size(), 1u);
  EXPECT_EQ(reply.value("notice", ""),
            "Couldn't save the folder's export record, so Select only new will offer these items "
            "again.");
}

// Keys that match no item count as nothing ticked. The folder is remembered even though the export
// failed, and a later call with an empty folder gets its own sentence.
TEST_F(ExportCall, FailuresStillAnswerWithFolderAndRememberTheChoices) {
  ApiReply reply = call(body(R"(["gone"])", out()));
  EXPECT_EQ(reply.dump(),
            nlohmann::ordered_json({{"error", "Tick at least one conversation to save."},
                                    {"files", nlohmann::json::array()},
                                    {"folder", out()}})
                .dump());
  EXPECT_EQ(app_->settings->get().outputFolder, out());

  reply = call(body(R"(["sample:1"])", ""));
  EXPECT_EQ(reply["error"], "Choose a folder to save into.");
  EXPECT_EQ(reply["folder"], "");
}

// The three rows are text that doesn't parse, keys of the wrong type, and a valid body flagged as
// bad. The reply holds only the error, with no files or folder, and nothing reaches the settings
// or the disk.
TEST_F(ExportCall, BrokenBodyChangesNothing) {
  for (const auto& [text, ok] :
       std::vector<std::pair<std::string, bool>>{{"{not json", true},
                                                 {R"({"keys":"sample:1"})", true},
                                                 {body(R"(["sample:1"])", out()), false}}) {
    EXPECT_EQ(call(text, ok).dump(), R"({"error":"Couldn't read the request."})") << text;
  }
  EXPECT_EQ(app_->settings->get().outputFolder, "before");
  EXPECT_FALSE(fs::exists(dir_.path() / "out"));
  EXPECT_FALSE(fs::exists(dir_.path() / "settings.json"));
}

// An export reads the items it names in place, in the order named, and
// keeps the items it read while a newer fetch replaces them (the sanitizer
// builds see a read of freed items).
TEST_F(ExportCall, LentItemsOutliveTheItemsTheyCameFrom) {
  const LentItems lent = app_->itemsFor({"sample:2", "none", "sample:0"});
  ASSERT_EQ(lent.refs.size(), 2u) << "unknown keys are left out";
  // Comparing addresses shows that the reference points into the shared list itself.
  EXPECT_EQ(lent.refs[0], &lent.items->at(2)) << "not a copy";
  // The application record now holds an empty list, so the old items live on only through what was
  // lent. The titles read below depend on that.
  app_->storeItems(nullptr, std::make_shared<const std::vector<Item>>());
  EXPECT_TRUE(app_->everyItem().refs.empty());
  EXPECT_EQ(lent.refs[0]->title, "Talk 2");
  EXPECT_EQ(lent.refs[1]->title, "Talk 0");
}

#ifdef MURMURO_HAVE_RLIMIT
// Three small files fit under a file-size limit, the fourth does not: the
// reply lists the three and carries the failure.
TEST_F(ExportCall, FilesWrittenBeforeAFailureAreListed) {
  std::vector<Item> items;
  // The loop keeps the whole returned object alive, not just its list of pointers, so the items
  // stay valid while they are copied.
  for (const Item* item : app_->itemsFor({"sample:0", "sample:1", "sample:2"}).refs)
    items.push_back(*item);
  Item big = items.back();
  big.key = "sample:big";
  big.title = "Big";
  // One hour after the 11:00 item, so the big one starts at 12:00 and is written last although its
  // key is named first. That leaves three finished files before the failure.
  big.start = plusSeconds(big.start, 3600);
  // 256 KiB of text against a limit of 64 KiB, so this file can't fit while the small ones easily
  // do.
  big.summary = std::string(256 * 1024, 'z');
  items.push_back(big);
  app_->storeItems(nullptr, std::make_shared<const std::vector<Item>>(std::move(items)));

  // The limit is wrapped around the call alone, so the items are prepared outside it.
  ApiReply reply = test::withFileSizeLimit(64 * 1024, [&] {
    return call(body(R"(["sample:big","sample:0","sample:1","sample:2"])", out()));
  });

  EXPECT_EQ(reply["files"],
            nlohmann::json({"2025-03-04 0900 Bee - Talk 0.md", "2025-03-04 1000 Bee - Talk 1.md",
                            "2025-03-04 1100 Bee - Talk 2.md"}));
  EXPECT_EQ(
      reply["error"],
      "Couldn't save 2025-03-04 1200 Bee - Big.md. If it's open in another program, close it and try again.");
}
#endif

// The folder calls, with stand-ins for the dialog and the file manager on
// the search path. The dialog stand-in echoes the folder it was asked to
// open in, or cancels, or fails, as told by a file beside it.
class FolderCalls : public ::testing::Test {
 protected:
  // Skipping here also skips the test bodies, so they can rely on the scripts being in place.
  void SetUp() override {
    if (kWindowsPaths) GTEST_SKIP() << "the stand-ins are shell scripts";
    bin_ = dir_.path() / "bin";
    fs::create_directories(bin_);
    // Finds its mode file through its own path. Exit code 1 plays a cancelled dialog and 5 a
    // broken one. Otherwise it prints the --filename value with "chosen" joined on, so the
    // expected "/chosen" also proves that the start folder was passed with a trailing slash.
    script("zenity",
           "mode=$(cat \"$(dirname \"$0\")/mode\")\n"
           "case $mode in cancel) exit 1;; fail) exit 5;; esac\n"
           "for a; do case $a in --filename=*) echo \"${a#--filename=}chosen\";; esac; done\n");
    // Writes its first argument to a file beside itself, which shows both that it ran and which
    // folder it was given.
    script("xdg-open", "echo \"$1\" > \"$(dirname \"$0\")/opened\"\n");
    path_.emplace("PATH", pathToUTF8(bin_) + ":" + std::getenv("PATH"));
    display_.emplace("DISPLAY", ":99");
  }

  void script(const std::string& name, const std::string& body) {
    std::ofstream(bin_ / name) << "#!/bin/sh\n" << body;
    // The stream above is a temporary, closed at the end of its statement, so the script is
    // complete before it is made executable.
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }
  void mode(const std::string& m) { std::ofstream(bin_ / "mode") << m; }

  ApiReply pick(const std::string& body) {
    ApiRequest req;
    req.body = body;
    return handlePickFolder(*app_, req);
  }
  ApiReply open(const std::string& body) {
    ApiRequest req;
    req.body = body;
    return handleOpenFolder(*app_, req);
  }

  TempDir dir_;
  fs::path bin_;
  // Optional so that the variables are set in SetUp and not when the fixture is built; a skipped
  // test leaves them alone.
  std::optional<ScopedEnv> path_, display_;
  // Its initializer uses the temporary folder, which therefore has to be declared earlier.
  std::unique_ptr<App> app_ = std::make_unique<App>(
      "t", std::make_unique<SettingsStore>(dir_.path() / "settings.json", Settings{}), realClock());
};

// The start folder is expanded like a typed one before the dialog sees it. Cancelling is not an
// error but an empty folder. A body that isn't JSON still opens the dialog, as the answer is the
// picker's own failure.
TEST_F(FolderCalls, PickFolder) {
  mode("choose");
  ScopedEnv var("MURMURO_TEST_FOLDER", dir_.text());
  EXPECT_EQ(pick(R"({"start":"$MURMURO_TEST_FOLDER"})").dump(),
            nlohmann::ordered_json({{"folder", dir_.text() + "/chosen"}}).dump());
  mode("cancel");
  EXPECT_EQ(pick(R"({"start":""})").dump(), R"({"folder":""})");
  mode("fail");
  EXPECT_EQ(
      pick("not json").dump(),
      R"({"error":"Sorry, the folder picker couldn't open; type or paste the folder path instead."})");
}

// An empty text, a path that doesn't exist, a plain file and a broken body all get the same
// answer.
TEST_F(FolderCalls, OpenFolder) {
  const std::string missing =
      R"({"error":"That folder doesn't exist yet. It's created when you save."})";
  std::ofstream(dir_.path() / "a file") << "x";
  for (const std::string& folder :
       {std::string(""), dir_.text() + "/nowhere", dir_.text() + "/a file"}) {
    EXPECT_EQ(open(nlohmann::json({{"folder", folder}}).dump()).dump(), missing) << folder;
  }
  EXPECT_EQ(open("{broken").dump(), missing);
  EXPECT_FALSE(fs::exists(bin_ / "opened"));  // the file manager was never started

  // The blanks and quotes are removed before the folder is looked up, so the script should receive
  // the bare path.
  EXPECT_EQ(open(nlohmann::json({{"folder", " \"" + dir_.text() + "\" "}}).dump()).dump(),
            R"({"ok":true})");
  // The file manager starts detached; wait for it to have run.
  for (int i = 0; i < 500 && !fs::exists(bin_ / "opened"); ++i) {
    // 500 rounds of 20 ms give it about ten seconds; after that the comparison below fails on an
    // empty line instead of hanging.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream opened(bin_ / "opened");
  std::string line;
  std::getline(opened, line);
  EXPECT_EQ(line, dir_.text());
}

}  // namespace
}  // namespace murmuro
