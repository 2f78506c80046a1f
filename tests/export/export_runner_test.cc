#include "export/export_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "export/assemble.h"
#include "export/file_names.h"
#include "export/ledger.h"
#include "writers/docx_writer.h"
#include "writers/markdown_writer.h"
#include "writers/pdf_writer.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

Item makeItem(std::string source, std::string title, Timestamp start = {}) {
  Item item;
  item.source = std::move(source);
  item.kind = "Conversation";
  item.title = std::move(title);
  item.start = start;
  item.summary = "Some **notes**.";
  return item;
}

Timestamp local(int year, int month, int day, int hour, int minute) {
  return plusSeconds(localMidnight(year, month, day), hour * 3600 + minute * 60);
}

ExportRequest request(std::string folder, std::vector<std::string> formats,
                      std::string layout = "separate") {
  ExportRequest r;
  r.folder = std::move(folder);
  r.formats = std::move(formats);
  r.layout = std::move(layout);
  r.from = "2025-03-04";
  r.to = "2025-03-10";
  return r;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(pathToUTF8(p.filename()));
  return out;
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(pathToUTF8(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportItems, ChecksTheRequestFirst) {
  TempDir dir;
  const std::vector<Item> one = {makeItem("Bee", "T")};
  struct Case {
    const char* name;
    std::vector<Item> items;
    ExportRequest req;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"no items", {}, request("", {}), "Tick at least one conversation to save."},
      {"no formats", one, request("", {}), "Choose at least one file type."},
      {"blank folder", one, request(" \t ", {"md"}), "Choose a folder to save into."},
  };
  for (const Case& c : cases) {
    ExportResult r = exportItems(refsTo(c.items), c.req);
    EXPECT_EQ(errMessage(r.error), c.want) << c.name;
    EXPECT_TRUE(r.paths.empty()) << c.name;
  }
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(ExportItems, FolderThatCannotBeCreated) {
  TempDir dir;
  std::ofstream(dir.path() / "a file") << "x";
  for (const fs::path& folder : {dir.path() / "a file", dir.path() / "a file" / "below"}) {
    ExportResult r =
        exportItems(refsTo({makeItem("Bee", "T")}), request(pathToUTF8(folder), {"md"}));
    EXPECT_EQ(errMessage(r.error), "Couldn't create the folder " + pathToUTF8(folder) +
                                       ". Try choosing a different folder.");
    EXPECT_TRUE(r.paths.empty());
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"a file"});
}

TEST(ExportItems, SeparateFilesAreNamedAndWrittenInTimeOrder) {
  TempDir dir;
  std::vector<Item> items = {
      makeItem("Fieldy", "Q3: plan / budget?", local(2025, 3, 4, 9, 15)),
      makeItem("Bee", "Bee daily summary for Mon 3 Mar 2025", local(2025, 3, 3, 20, 0)),
      makeItem("Pocket", "Undated"),
      makeItem("Pocket", std::string(200, 'w'), local(2025, 3, 5, 14, 5)),
      makeItem("Fieldy", "q3 PLAN budget", local(2025, 3, 4, 9, 15)),
  };
  items[1].kind = "Daily summary";
  // Created under a folder that does not exist yet, given with blanks around it.
  const fs::path folder = dir.path() / "new" / "folder";
  ExportResult r =
      exportItems(refsTo(items), request("  " + pathToUTF8(folder) + "  ", {"md", "unknown"}));
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  const std::string cut = "2025-03-05 1405 Pocket - " + std::string(90 - 25, 'w');
  EXPECT_EQ(names(r.paths), (std::vector<std::string>{
                                "Pocket - Undated.md",
                                "2025-03-03 2000 Bee daily summary for Mon 3 Mar 2025.md",
                                "2025-03-04 0915 Fieldy - Q3 plan budget.md",
                                "2025-03-04 0915 Fieldy - q3 PLAN budget (2).md",
                                cut + ".md",
                            }));
  for (const fs::path& p : r.paths) EXPECT_EQ(p.parent_path(), folder);
  EXPECT_EQ(readFile(r.paths[2]), renderMarkdown(itemDocument(items[0])));
}

TEST(ExportItems, CombinedFileIsNamedByTheRange) {
  TempDir dir;
  const std::vector<Item> items = {makeItem("Bee", "B", local(2025, 3, 5, 9, 0)),
                                   makeItem("Pocket", "A", local(2025, 3, 4, 9, 0))};
  struct Case {
    const char* from;
    const char* to;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"2025-03-04", "2025-03-10", "Conversation summaries 2025-03-04 to 2025-03-10.md"},
           {"2025-03-04", "2025-03-04", "Conversation summaries 2025-03-04.md"},
           {"2025-03-04", "", "Conversation summaries.md"}}) {
    ExportRequest req = request(dir.text(), {"md"}, "combined");
    req.from = c.from;
    req.to = c.to;
    ExportResult r = exportItems(refsTo(items), req);
    ASSERT_TRUE(r.error.ok()) << r.error.text();
    EXPECT_EQ(names(r.paths), std::vector<std::string>{c.want});
  }
  // The combined document holds the items in time order.
  ExportResult again = exportItems(refsTo(items), request(dir.text(), {"md"}, "combined"));
  ASSERT_EQ(again.paths.size(), 1u);
  EXPECT_EQ(names(again.paths)[0], "Conversation summaries 2025-03-04 to 2025-03-10 (2).md");
  const std::string text = readFile(again.paths[0]);
  EXPECT_LT(text.find("## A"), text.find("## B"));
}

// More files than the pool renders at once: the files still come in the
// runner's order, each with the bytes of its own document.
TEST(ExportItems, ManySeparateFilesKeepTheirOrderAndTheirOwnBytes) {
  TempDir dir;
  const int count = static_cast<int>(8 * workerCount()) + 3;
  std::vector<Item> items;
  for (int k = count - 1; k >= 0; --k) {
    items.push_back(
        makeItem("Bee", "Item " + std::to_string(k), local(2025, 3, 4, 9 + k / 60, k % 60)));
  }
  ExportResult r = exportItems(refsTo(items), request(dir.text(), {"txt", "md"}));
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  ASSERT_EQ(r.paths.size(), 2u * count);
  for (int k = 0; k < 2 * count; ++k) {
    const Item& item = items[count - 1 - k % count];
    const char* format = k < count ? "txt" : "md";
    EXPECT_EQ(names({r.paths[k]})[0], separateBaseName(item) + "." + format);
    EXPECT_EQ(readFile(r.paths[k]), *renderDocument(itemDocument(item), format));
  }
}

// Files go format by format in the request's order, each format through its
// own writer, and one base name serves every extension without a number.
TEST(ExportItems, EveryFormatThroughItsWriterInRequestOrder) {
  TempDir dir;
  const std::vector<Item> items = {makeItem("Bee", "One", local(2025, 3, 4, 9, 0)),
                                   makeItem("Bee", "Two", local(2025, 3, 4, 10, 0))};
  // Every file of one export is dated by the export's own time.
  ExportOptions options;
  options.now = local(2025, 3, 5, 8, 30);
  ExportResult r =
      exportItems(refsTo(items), request(dir.text(), {"pdf", "docx", "md", "txt", "rtf"}), options);
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  std::vector<std::string> want;
  for (const char* ext : {".pdf", ".docx", ".md", ".txt", ".rtf"}) {
    for (const char* title : {"One", "Two"}) {
      want.push_back(std::string("2025-03-04 ") + (title[1] == 'n' ? "0900" : "1000") + " Bee - " +
                     title + ext);
    }
  }
  EXPECT_EQ(names(r.paths), want);
  // Each file is byte for byte what its writer makes, the Word and PDF files
  // with the export's time as their creation time.
  const Document one = itemDocument(items[0]);
  EXPECT_EQ(readFile(r.paths[4]), *renderDocument(one, "md"));
  EXPECT_EQ(readFile(r.paths[6]), *renderDocument(one, "txt"));
  EXPECT_EQ(readFile(r.paths[8]), *renderDocument(one, "rtf"));
  EXPECT_EQ(readFile(r.paths[0]), renderPDF(one, options.now));
  EXPECT_EQ(readFile(r.paths[2]), *renderDOCX(one, options.now));
}

// A PDF of many pages holds the bytes its writer makes, whether its
// document serves that file alone (and is used up as it is laid out) or
// other files too; only the creation time may differ.
TEST(ExportItems, PdfFilesHoldTheWritersBytes) {
  std::vector<Item> items;
  for (int k = 0; k < 12; ++k) {
    Item item = makeItem("Bee", "Item " + std::to_string(k), local(2025, 3, 4, 9, k));
    item.summary.clear();
    for (int p = 0; p < 30; ++p) {
      item.summary += "- Point " + std::to_string(p) +
                      " has **bold** and _italic_ words, enough of them to wrap the line once.\n";
    }
    items.push_back(std::move(item));
  }
  const Timestamp now = local(2025, 3, 11, 9, 5);
  auto undated = [](const std::string& pdf) {
    static const std::regex date(R"(\(D:[^)]*\))");
    return std::regex_replace(pdf, date, "(D:)");
  };
  struct Case {
    std::vector<std::string> formats;
    std::string layout;
  } cases[] = {{{"pdf"}, "combined"}, {{"md", "pdf"}, "combined"}, {{"pdf"}, "separate"}};
  for (const Case& c : cases) {
    TempDir dir;
    ExportResult r =
        exportItems(refsTo(items), request(dir.text(), c.formats, c.layout), {.now = now});
    ASSERT_TRUE(r.error.ok()) << r.error.text();
    std::vector<Document> docs;
    if (c.layout == "combined") {
      docs.push_back(combinedDocument(refsTo(items), "2025-03-04", "2025-03-10", now));
    } else {
      for (const Item& item : items) docs.push_back(itemDocument(item));
    }
    ASSERT_GE(r.paths.size(), docs.size());
    const std::size_t first = r.paths.size() - docs.size();  // the PDF files come last
    for (std::size_t k = 0; k < docs.size(); ++k) {
      EXPECT_EQ(undated(readFile(r.paths[first + k])), undated(*renderDocument(docs[k], "pdf")))
          << c.layout << " " << c.formats.size() << " formats, file " << k;
    }
  }
}

// A character that no installed font has (a private-use code point) shows
// as a box in the PDF, and the result says so; other formats keep it and
// say nothing.
TEST(ExportItems, CharactersNoFontHasGiveANotice) {
  struct Case {
    const char* summary;
    std::vector<std::string> formats;
    bool notice;
  } cases[] = {
      {"Plain notes.", {"pdf", "md"}, false},
      {"Box \U0010FFFD here.", {"md", "txt", "rtf", "docx"}, false},
      {"Box \U0010FFFD here.", {"md", "pdf"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Item item = makeItem("Bee", "T");
    item.summary = c.summary;
    ExportResult r = exportItems({&item}, request(dir.text(), c.formats));
    ASSERT_TRUE(r.error.ok()) << r.error.text();
    EXPECT_EQ(
        r.notice,
        c.notice
            ? "Some characters could not be shown in the PDF because no installed font has them."
            : "")
        << c.summary;
  }
}

TEST(ExportItems, FormatsWithoutAWriterAreSkippedOrReported) {
  TempDir dir;
  ExportResult r =
      exportItems(refsTo({makeItem("Bee", "T")}), request(dir.text(), {"odt", "html"}));
  EXPECT_TRUE(r.error.ok());
  EXPECT_TRUE(r.paths.empty());
  EXPECT_TRUE(filesIn(dir.path()).empty());

  Result<std::string> bytes = renderDocument(Document{}, "odt\"x");
  EXPECT_EQ(bytes.error().text(), "unknown format \"odt\\\"x\"");
}

// A folder that refuses files (read-only, or another user's) stops the
// export at its first file, and leaves nothing there.
TEST(ExportItems, FolderThatRefusesFilesReportsTheFileAndLeavesNothing) {
  TempDir dir;
  auto refused = [](const fs::path& path, const FilePieces&) {
    return Error::other("open " + path.string() + ": Permission denied");
  };
  ExportRequest req = request(dir.text(), {"md"});
  req.keepLedger = true;
  ExportResult r = exportItems(refsTo({makeItem("Bee", "Talk"), makeItem("Bee", "Other")}), req,
                               {.write = refused});
  EXPECT_EQ(
      errMessage(r.error),
      "Couldn't save Bee - Talk.md. If it's open in another program, close it and try again.");
  EXPECT_TRUE(r.paths.empty());
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{".murmuro-ledger.json"});
  EXPECT_TRUE(readLedger(dir.path()).ledger.entries.empty());
}

// Another program saves a file under the chosen name after the runner
// found that name free and before it writes: that file is left as it is and
// the export goes to the next free name.
TEST(ExportItems, FileThatAppearsBeforeTheWriteIsKeptAndTheNextNameUsed) {
  TempDir dir;
  auto appearFirst = [&](const fs::path& path, const FilePieces& pieces) {
    std::ofstream(dir.path() / "Bee - Talk.md", std::ios::binary) << "someone else's";
    return writePiecesToNewFile(path, pieces);
  };
  ExportResult r = exportItems(refsTo({makeItem("Bee", "Talk")}), request(dir.text(), {"md"}),
                               {.write = appearFirst});
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_EQ(names(r.paths), std::vector<std::string>{"Bee - Talk (2).md"});
  EXPECT_EQ(readFile(dir.path() / "Bee - Talk.md"), "someone else's");
  EXPECT_NE(readFile(dir.path() / "Bee - Talk (2).md").find("Talk"), std::string::npos);
}

// Items in time order, more than the pool makes at once.
std::vector<Item> manyItems() {
  std::vector<Item> items;
  const int count = static_cast<int>(4 * workerCount()) + 3;
  for (int k = 0; k < count; ++k) {
    items.push_back(
        makeItem("Bee", "Item " + std::to_string(k), local(2025, 3, 4, 9 + k / 60, k % 60)));
  }
  return items;
}

// Files are made side by side: a file that appears at one name among many
// moves only that file on to the next free name; the others keep theirs,
// and the list keeps its order.
TEST(ExportItems, FileThatAppearsAmongManyMovesOnlyItsOwn) {
  TempDir dir;
  const std::vector<Item> items = manyItems();
  const std::size_t clash = items.size() / 2;
  const std::string clashing = separateBaseName(items[clash]) + ".md";
  std::atomic<bool> planted{false};
  auto appearAtOne = [&](const fs::path& path, const FilePieces& pieces) {
    if (!planted.exchange(true)) std::ofstream(dir.path() / clashing) << "someone else's";
    return writePiecesToNewFile(path, pieces);
  };
  ExportResult r = exportItems(refsTo(items), request(dir.text(), {"md"}), {.write = appearAtOne});
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  std::vector<std::string> want;
  for (const Item& item : items) want.push_back(separateBaseName(item) + ".md");
  want[clash] = separateBaseName(items[clash]) + " (2).md";
  EXPECT_EQ(names(r.paths), want);
  EXPECT_EQ(readFile(dir.path() / clashing), "someone else's");
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(readFile(r.paths[k]), renderMarkdown(itemDocument(items[k]))) << want[k];
  }
}

// A file that cannot be written stops the export where it stands in the
// list: the files before it stay, and one made beside it after it in the
// list is removed again.
TEST(ExportItems, FailedFileAmongManyLeavesOnlyTheFilesBeforeIt) {
  if (workerCount() < 2) GTEST_SKIP() << "one core: the files are made one by one";
  TempDir dir;
  const std::vector<Item> items = manyItems();
  const std::size_t failing = items.size() / 2;
  const std::string failingName = separateBaseName(items[failing]) + ".md";
  std::mutex mu;
  std::condition_variable cv;
  bool nextWritten = false;
  // Each file is written under a temporary name: known by its title.
  auto isOf = [](const FilePieces& pieces, const Item& item) {
    return joinPieces(pieces).starts_with("# " + item.title + "\n");
  };
  auto failOne = [&](const fs::path& path, const FilePieces& pieces) {
    std::unique_lock<std::mutex> lock(mu);
    if (isOf(pieces, items[failing])) {
      // Fails only once the file after it is on disk.
      cv.wait_for(lock, std::chrono::seconds(30), [&] { return nextWritten; });
      return Error::other("write " + path.string());
    }
    lock.unlock();
    Error err = writePiecesToNewFile(path, pieces);
    lock.lock();
    if (isOf(pieces, items[failing + 1])) nextWritten = true;
    cv.notify_all();
    return err;
  };
  ExportResult r = exportItems(refsTo(items), request(dir.text(), {"md"}), {.write = failOne});
  EXPECT_TRUE(nextWritten);
  EXPECT_EQ(errMessage(r.error), "Couldn't save " + failingName +
                                     ". If it's open in another program, close it and try again.");
  std::vector<std::string> before;
  for (std::size_t k = 0; k < failing; ++k) before.push_back(separateBaseName(items[k]) + ".md");
  EXPECT_EQ(names(r.paths), before);
  std::sort(before.begin(), before.end());
  EXPECT_EQ(filesIn(dir.path()), before);
}

// A lock file that a dead export left, however recent, holds nothing: the
// export takes the lock at once, records what it wrote and leaves no lock
// file behind.
TEST(ExportItems, LedgerLockLeftByADeadExportIsTakenOver) {
  TempDir dir;
  const fs::path lock = dir.path() / ".murmuro-ledger.lock";
  ASSERT_TRUE(writeNewFile(lock, "").ok());
  ExportRequest req = request(dir.text(), {"md"});
  req.keepLedger = true;
  ExportResult r = exportItems(refsTo({makeItem("Bee", "Talk")}), req);
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_TRUE(r.ledgerProblem.ok()) << r.ledgerProblem.text();
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{".murmuro-ledger.json", "Bee - Talk.md"}));
}

// A disk that fills, or a folder that may not be written, says so, rather
// than asking to close the file.
TEST(ExportItems, FullDiskAndRefusedFolderAreNamed) {
  struct Case {
    Error (*fault)(std::string);
    const char* said;
  };
  const Case cases[] = {
      {Error::diskFull,
       "Couldn't save Bee - Talk.md because the disk is full. Free some space and try again."},
      {Error::noPermission,
       "Couldn't save Bee - Talk.md because this folder can't be written to. Check the folder's "
       "permissions, or choose another folder."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto fail = [&c](const fs::path& path, const FilePieces&) {
      return c.fault("write " + path.string());
    };
    ExportResult r = exportItems(refsTo({makeItem("Bee", "Talk")}), request(dir.text(), {"md"}),
                                 {.write = fail});
    EXPECT_EQ(errMessage(r.error), c.said);
  }
}

// The files of each item that the folder's record lists.
std::map<std::string, std::vector<std::string>> recorded(const fs::path& dir) {
  std::map<std::string, std::vector<std::string>> files;
  for (const auto& [key, entry] : readLedger(dir).ledger.entries) files[key] = entry.files;
  return files;
}

// Identifies a file by its bytes: the writer and the sync seam see only
// temporary names.
bool isMarkdownOf(const std::string& bytes, const Item& item) {
  return bytes.starts_with("# " + item.title + "\n");
}

std::vector<Item> threeItems() {
  return {makeItem("Bee", "One", local(2025, 3, 4, 9, 0)),
          makeItem("Bee", "Two", local(2025, 3, 4, 10, 0)),
          makeItem("Bee", "Three", local(2025, 3, 4, 11, 0))};
}

std::vector<Item> withKeys(std::vector<Item> items) {
  for (std::size_t k = 0; k < items.size(); ++k) items[k].key = "bee:" + std::to_string(k);
  return items;
}

// A run that fails part-way records exactly the files it left; the next
// only-new run writes the rest and nothing twice.
TEST(ExportItems, WriterFailingOnOneFileOfTwoFormatsRecordsExactlyWhatWasWritten) {
  TempDir dir;
  const std::vector<Item> items = withKeys(threeItems());
  // The files go md One, md Two, md Three, txt One, txt Two...: the fifth fails.
  auto failFifth = [&](const fs::path& path, const FilePieces& pieces) {
    const std::string bytes = joinPieces(pieces);
    if (!bytes.starts_with("#") && bytes.find("TWO") != std::string::npos)
      return Error::diskFull("write " + path.string());
    return writePiecesToNewFile(path, pieces);
  };
  ExportRequest req = request(dir.text(), {"md", "txt"});
  req.onlyNew = true;
  ExportResult r = exportItems(refsTo(items), req, {.write = failFifth});
  const std::string one = "2025-03-04 0900 Bee - One", two = "2025-03-04 1000 Bee - Two",
                    three = "2025-03-04 1100 Bee - Three";
  EXPECT_EQ(
      errMessage(r.error),
      "Couldn't save " + two + ".txt because the disk is full. Free some space and try again.");
  EXPECT_EQ(names(r.paths),
            (std::vector<std::string>{one + ".md", two + ".md", three + ".md", one + ".txt"}));
  using Files = std::vector<std::string>;
  EXPECT_EQ(recorded(dir.path()),
            (std::map<std::string, Files>{{"bee:0", {one + ".md", one + ".txt"}},
                                          {"bee:1", {two + ".md"}},
                                          {"bee:2", {three + ".md"}}}));

  ExportResult again = exportItems(refsTo(items), req);
  ASSERT_TRUE(again.error.ok()) << again.error.text();
  EXPECT_EQ(names(again.paths), (Files{two + ".txt", three + ".txt"}));
  EXPECT_EQ(again.skipped, 1u);
  EXPECT_EQ(filesIn(dir.path()), (Files{".murmuro-ledger.json", one + ".md", one + ".txt",
                                        two + ".md", two + ".txt", three + ".md", three + ".txt"}));
}

// Quitting stops an export after the files it has begun: those are
// finished, moved to their names and recorded; no other is made, and no
// temporary file is left.
TEST(ExportItems, StoppedExportKeepsAndRecordsTheFilesItBegan) {
  TempDir dir;
  const std::vector<Item> items = withKeys(manyItems());
  const Context stop = Context::background().withCancel();
  auto stopAtTheFirst = [&](const fs::path& path, const FilePieces& pieces) {
    stop.cancel();
    return writePiecesToNewFile(path, pieces);
  };
  ExportRequest req = request(dir.text(), {"md"});
  req.keepLedger = true;
  ExportResult r = exportItems(refsTo(items), req, {.write = stopAtTheFirst, .stop = stop});
  EXPECT_EQ(errMessage(r.error), "Stopped.");
  ASSERT_GE(r.paths.size(), 1u);
  ASSERT_LT(r.paths.size(), items.size());
  std::vector<std::string> kept;
  std::map<std::string, std::vector<std::string>> records;
  for (std::size_t k = 0; k < r.paths.size(); ++k) {
    kept.push_back(separateBaseName(items[k]) + ".md");
    records[items[k].key] = {kept.back()};
    EXPECT_EQ(readFile(r.paths[k]), renderMarkdown(itemDocument(items[k]))) << kept.back();
  }
  EXPECT_EQ(names(r.paths), kept);
  EXPECT_EQ(recorded(dir.path()), records);
  kept.push_back(".murmuro-ledger.json");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(filesIn(dir.path()), kept);

  TempDir late;
  ExportResult none = exportItems(refsTo(items), request(late.text(), {"md"}), {.stop = stop});
  EXPECT_EQ(errMessage(none.error), "Stopped.");
  EXPECT_TRUE(none.paths.empty());
  EXPECT_TRUE(filesIn(late.path()).empty());
}

// Only-new asks the folder per format: a format not yet saved, or a file
// deleted since, is written again; nothing else is.
TEST(ExportItems, OnlyNewWritesTheFormatsAndFilesTheFolderLacks) {
  TempDir dir;
  const std::vector<Item> items = withKeys(threeItems());
  ExportRequest md = request(dir.text(), {"md"}, "combined");
  md.onlyNew = true;
  ASSERT_TRUE(exportItems(refsTo(items), md).error.ok());
  ExportRequest both = request(dir.text(), {"md", "txt"}, "combined");
  both.onlyNew = true;
  const std::string name = "Conversation summaries 2025-03-04 to 2025-03-10";
  ExportResult r = exportItems(refsTo(items), both);
  EXPECT_EQ(names(r.paths), std::vector<std::string>{name + ".txt"});
  EXPECT_EQ(r.skipped, 0u);

  fs::remove(dir.path() / (name + ".md"));
  r = exportItems(refsTo(items), both);
  EXPECT_EQ(names(r.paths), std::vector<std::string>{name + ".md"});
  r = exportItems(refsTo(items), both);
  EXPECT_TRUE(r.paths.empty());
  EXPECT_EQ(r.skipped, 3u);
}

// A file whose bytes never reached the disk is removed, is not recorded,
// and stops the export there; a record that cannot be made durable is a
// failure of its own. Neither leaves a temporary file.
TEST(ExportItems, FileThatCannotBeSyncedIsRemovedAndNotRecorded) {
  TempDir dir;
  const std::vector<Item> items = withKeys(threeItems());
  ScopedSyncFault fault([&](const fs::path& path) {
    std::string bytes = readFile(path);
    if (isMarkdownOf(bytes, items[1])) return Error::other("fsync: Input/output error");
    return Error();
  });
  ExportRequest req = request(dir.text(), {"md"});
  req.keepLedger = true;
  ExportResult r = exportItems(refsTo(items), req);
  const std::string one = "2025-03-04 0900 Bee - One.md";
  EXPECT_EQ(errMessage(r.error),
            "Couldn't save 2025-03-04 1000 Bee - Two.md. If it's open in "
            "another program, close it and try again.");
  EXPECT_EQ(names(r.paths), std::vector<std::string>{one});
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{".murmuro-ledger.json", one}));
  EXPECT_EQ(recorded(dir.path()),
            (std::map<std::string, std::vector<std::string>>{{"bee:0", {one}}}));
}

TEST(ExportItems, RecordThatCannotBeSyncedIsReported) {
  TempDir dir;
  ScopedSyncFault fault([](const fs::path& path) {
    if (pathToUTF8(path.filename()).starts_with(".murmuro-ledger.json"))
      return Error::other("fsync: Input/output error");
    return Error();
  });
  ExportRequest req = request(dir.text(), {"md"});
  req.keepLedger = true;
  ExportResult r = exportItems(refsTo({makeItem("Bee", "Talk")}), req);
  EXPECT_TRUE(r.error.ok());
  EXPECT_NE(r.recordError.text().find("Input/output error"), std::string::npos);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"Bee - Talk.md"});
}

// Hiding makes every file and name from the items with their details
// hidden, counts what it hid in the items written, and the record tells
// an item saved with hiding the other way as changed for that reason.
TEST(ExportItems, HiddenDetailsAreWrittenCountedAndRecorded) {
  TempDir dir;
  std::vector<Item> items = withKeys(threeItems());
  items[0].title = "Call Anna on +1 (555) 123-4567";
  items[1].summary = "Write to anna@example.com, **Anna** says.";
  ExportRequest hidden = request(dir.text(), {"md", "json"});
  hidden.onlyNew = true;
  hidden.hide = hideChoiceOf({"all"}, "Anna");
  const ExportResult first = exportItems(refsTo(items), hidden);
  ASSERT_TRUE(first.error.ok()) << errMessage(first.error);
  EXPECT_EQ(first.hidden[DetailKind::kWord], 2u);  // the "anna" of the address is the address's
  EXPECT_EQ(first.hidden[DetailKind::kPhone], 1u);
  EXPECT_EQ(first.hidden[DetailKind::kEmail], 1u);
  EXPECT_EQ(first.hiddenItems, 2u);
  std::string every;
  for (const fs::path& p : first.paths) every += pathToUTF8(p.filename()) + readFile(p);
  every += readFile(dir.path() / kLedgerName);
  // The number's own digits, not "555" alone, which a hash or a time may hold.
  for (const char* secret : {"Anna", "123-4567", "anna@example.com"})
    EXPECT_EQ(every.find(secret), std::string::npos) << secret;
  EXPECT_NE(every.find("Call [hidden] on [phone].md"), std::string::npos);
  EXPECT_NE(every.find("Write to [e-mail], **[hidden]** says."), std::string::npos);

  // Again with hiding on: nothing new. Then off: the two items that hid
  // something changed, for that reason; the third is the same either way.
  EXPECT_EQ(exportItems(refsTo(items), hidden).skipped, 3u);
  EXPECT_EQ(newInFolder(refsTo(items), {"md"}, dir.path(), hidden.hide).hidingNote, "");
  const FolderNews news = newInFolder(refsTo(items), {"md"}, dir.path());
  EXPECT_EQ(news.updated.size(), 2u);
  EXPECT_EQ(news.hidingNote,
            "2 were saved with personal details hidden, so they count as changed.");
  ExportRequest shown = hidden;
  shown.hide = {};
  const ExportResult again = exportItems(refsTo(items), shown);
  ASSERT_TRUE(again.error.ok());
  EXPECT_EQ(again.skipped, 1u);
  EXPECT_EQ(again.updated.size(), 2u);
  EXPECT_EQ(again.hidingChanged, again.updated);
  EXPECT_EQ(again.hidden.total(), 0u);
}

// Files an earlier version (or the user) saved without a record, holding
// exactly what this export would write, are taken into the record rather
// than written again beside themselves.
TEST(ExportItems, FilesOfTheSameBytesWithoutARecordAreAdopted) {
  TempDir dir;
  const std::vector<Item> items = withKeys(threeItems());
  ASSERT_TRUE(exportItems(refsTo(items), request(dir.text(), {"md"})).error.ok());
  const std::string two = "2025-03-04 1000 Bee - Two";
  std::ofstream(dir.path() / (two + ".md"), std::ios::app) << "edited by hand";
  ExportRequest req = request(dir.text(), {"md"});
  req.onlyNew = true;
  ExportResult r = exportItems(refsTo(items), req);
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_EQ(r.adopted, 2u);
  EXPECT_EQ(names(r.paths), std::vector<std::string>{two + " (2).md"});
  EXPECT_EQ(recorded(dir.path())["bee:1"], std::vector<std::string>{two + " (2).md"});
  EXPECT_EQ(recorded(dir.path())["bee:0"],
            std::vector<std::string>{"2025-03-04 0900 Bee - One.md"});
}

// What an export killed part-way left, the next one into the folder
// removes; files of other names stay.
TEST(ExportItems, TemporaryFilesOfAKilledExportAreRemoved) {
  TempDir dir;
  for (const char* name : {".murmuro-export.0123456789ab.tmp",
                           ".murmuro-ledger.json.0123456789ab.tmp", "notes.0123456789ab.tmp"}) {
    std::ofstream(dir.path() / name) << "part";
  }
  ASSERT_TRUE(
      exportItems(refsTo({makeItem("Bee", "Talk")}), request(dir.text(), {"md"})).error.ok());
  EXPECT_EQ(filesIn(dir.path()),
            (std::vector<std::string>{"Bee - Talk.md", "notes.0123456789ab.tmp"}));
}

// Another export into the folder holds its lock: this one says it waits,
// and gives up at the limit without writing anything. A folder in the
// lock's place is an error at once.
TEST(ExportItems, ExportWaitsForAnotherIntoTheSameFolder) {
  TempDir dir;
  auto held = lockFolder(dir.path(), std::chrono::milliseconds(0), nullptr);
  ASSERT_TRUE(held.ok() && *held != nullptr);
  std::vector<std::string> lines;
  ExportResult r = exportItems(refsTo({makeItem("Bee", "Talk")}), request(dir.text(), {"md"}),
                               {.progress = [&](const std::string& line) { lines.push_back(line); },
                                .lockWait = std::chrono::milliseconds(100)});
  EXPECT_EQ(errMessage(r.error), "Another export into " + dir.text() +
                                     " is still running. Try again when it has finished.");
  EXPECT_EQ(lines, std::vector<std::string>{"Waiting for another export into " + dir.text() +
                                            " to finish…"});
  held->reset();
  EXPECT_TRUE(filesIn(dir.path()).empty());

  fs::create_directory(dir.path() / ".murmuro-ledger.lock");
  r = exportItems(refsTo({makeItem("Bee", "Talk")}), request(dir.text(), {"md"}));
  EXPECT_EQ(errMessage(r.error), "Couldn't lock the folder " + dir.text() +
                                     " for this export (.murmuro-ledger.lock). If something "
                                     "else has that name there, move it away and try again.");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{".murmuro-ledger.lock"});
}

#ifdef MURMURO_HAVE_RLIMIT
// A file-size limit makes the second, larger file fail half-way: the first
// stays and is listed, and no partial second file is left behind.
TEST(ExportItems, FailedWriteKeepsEarlierFilesAndRemovesThePartOne) {
  TempDir dir;
  std::vector<Item> items = {makeItem("Bee", "Small", local(2025, 3, 4, 9, 0)),
                             makeItem("Bee", "Large", local(2025, 3, 5, 9, 0))};
  items[1].summary = std::string(256 * 1024, 'z');

  ExportResult r = test::withFileSizeLimit(
      64 * 1024, [&] { return exportItems(refsTo(items), request(dir.text(), {"md"})); });

  EXPECT_EQ(
      errMessage(r.error),
      "Couldn't save 2025-03-05 0900 Bee - Large.md. If it's open in another program, close it and try again.");
  EXPECT_EQ(names(r.paths), std::vector<std::string>{"2025-03-04 0900 Bee - Small.md"});
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"2025-03-04 0900 Bee - Small.md"});
}
#endif

}  // namespace
}  // namespace murmuro

namespace murmuro {
namespace {

// The relative path of every file below `dir`, the record left out.
std::vector<std::string> treeOf(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    if (e.is_regular_file() && !rel.starts_with(".murmuro")) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Templates put each file in folders made as needed, by its date and
// service; the record holds the paths below the folder, so that the next
// run finds them and writes nothing again.
TEST(ExportItems, TemplatesMakeFoldersAndTheRecordFindsTheFilesInThem) {
  TempDir dir;
  std::vector<Item> items = {makeItem("Bee", "Standup [draft] #1", local(2025, 3, 4, 9, 15)),
                             makeItem("Fieldy", "Budget", local(2025, 3, 4, 11, 0)),
                             makeItem("Bee", "Review", local(2025, 4, 1, 8, 5))};
  items[0].actionItems = {"Send the deck"};
  for (std::size_t i = 0; i < items.size(); ++i) items[i].key = "k" + std::to_string(i);

  ExportRequest separate = request(dir.text(), {"md"});
  separate.folderTemplate = "Conversations/{yyyy}/{mm}";
  separate.nameTemplate = "{date} {title}";
  separate.notesNames = true;
  separate.taskLines = true;
  separate.onlyNew = true;
  ExportResult r = exportItems(refsTo(items), separate);
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_EQ(treeOf(dir.path()),
            (std::vector<std::string>{"Conversations/2025/03/2025-03-04 Budget.md",
                                      "Conversations/2025/03/2025-03-04 Standup draft 1.md",
                                      "Conversations/2025/04/2025-04-01 Review.md"}));
  EXPECT_NE(readFile(dir.path() / "Conversations/2025/03/2025-03-04 Standup draft 1.md")
                .find("- [ ] Send the deck\n"),
            std::string::npos);
  const LedgerRead read = readLedger(dir.path());
  EXPECT_EQ(read.ledger.entries.at("k1").files,
            std::vector<std::string>{"Conversations/2025/03/2025-03-04 Budget.md"});
  r = exportItems(refsTo(items), separate);
  EXPECT_TRUE(r.paths.empty());
  EXPECT_EQ(r.skipped, 3u);

  // One file per day and service where a template names the service.
  TempDir daily;
  ExportRequest days = request(daily.text(), {"md"}, "daily");
  days.folderTemplate = "{service}";
  r = exportItems(refsTo(items), days);
  ASSERT_TRUE(r.error.ok()) << r.error.text();
  EXPECT_EQ(treeOf(daily.path()),
            (std::vector<std::string>{"Bee/2025-03-04 Conversation summaries.md",
                                      "Bee/2025-04-01 Conversation summaries.md",
                                      "Fieldy/2025-03-04 Conversation summaries.md"}));
}

TEST(ExportItems, ATemplateThatCannotBeUsedWritesNothing) {
  TempDir dir;
  const std::vector<Item> items = {makeItem("Bee", "Standup", local(2025, 3, 4, 9, 15))};
  ExportRequest r = request((dir.path() / "out").string(), {"md"});
  r.folderTemplate = "../{yyyy}";
  ExportResult result = exportItems(refsTo(items), r);
  EXPECT_EQ(result.error.text(), "The folder template can't go up a folder with \"..\".");
  r.folderTemplate = "";
  r.nameTemplate = "{when}";
  result = exportItems(refsTo(items), r);
  EXPECT_EQ(result.error.text(),
            "The name template uses {when}, which isn't one of {date}, {time}, {service} and "
            "{title}.");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace murmuro
