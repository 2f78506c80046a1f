/*
 * Turns items and templates into paths and compares them with exact strings, then does the same
 * for the messages given for templates that can't be used. An item's start, service and title
 * become name fields, which fill a folder template and a name template; the two results joined
 * make one path below the export folder. The zone has to be set before the fields are taken, since
 * dates and times come out local. Two items may get equal paths here: telling them apart is left
 * to uniquePaths, which also looks at the extension.
 */
#include "export/path_templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "export/file_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_zone.h"

namespace murmuro {
namespace {

#ifndef _WIN32
// Dates and times are the computer's local ones, so the cases set zones
// through TZ, which only POSIX reads.
Item itemAt(const Timestamp& start, std::string source, std::string title) {
  Item item;
  item.source = std::move(source);
  item.title = std::move(title);
  item.start = start;
  return item;
}

// Cases give their start in UTC and expect local time in the path, so a wrong zone shows up as a
// wrong hour or day.
Timestamp utc(int y, int mo, int d, int h, int mi) { return fromCivil(y, mo, d, h, mi, 0, 0, 0); }

// The path below the export folder that a file of `item` gets.
std::string pathFor(const Item& item, std::string_view folderTemplate,
                    std::string_view nameTemplate, bool notes) {
  // Folder and name are filled from the same fields, so both speak of the same local day.
  const NameFields fields = itemNameFields(item);
  const std::string folder = templateFolder(folderTemplate, fields);
  const std::string base = templateBaseName(nameTemplate, fields, separateBaseName(item), notes);
  // Without this check an empty folder would put a slash in front of the name and make the path
  // absolute.
  return folder.empty() ? base : folder + "/" + base;
}

TEST(PathTemplates, TemplatesToPaths) {
  const std::string longTitle(200, 'x');
  // Each of these characters takes two bytes in UTF-8, so limits counted in bytes and in
  // characters cut this title at different places.
  const std::string longWide = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\u00e9";
    return s;
  }();
  struct Case {
    const char* name;
    const char* zone;
    Item item;
    std::string folderTemplate, nameTemplate;
    bool notes;
    std::string want;
  };
  // POSIX zone strings count hours west of UTC as positive, so CET-1 is an hour ahead. M3.5.0 is
  // the last Sunday of March, M10.5.0/3 the last of October at 3:00.
  const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
  const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
  // Some results worked out: 23:30 UTC in JST-9 is 08:30 the next day. In Berlin on 30 March 2025,
  // 00:30 UTC is 01:30, but 01:30 UTC is 03:30, as 02:00 to 03:00 is skipped. The prefix
  // "2025-03-04 0915 Bee - " has 22 characters, so 68 of the long title fill the 90. Dropping the
  // dot of ".aux" leaves a device name, hence the underscore.
  const std::vector<Case> cases = {
      {"today's names below date folders", "UTC0",
       itemAt(utc(2025, 3, 4, 9, 15), "Fieldy", "Q3: plan / budget?"), "Conversations/{yyyy}/{mm}",
       "", false, "Conversations/2025/03/2025-03-04 0915 Fieldy - Q3 plan budget"},
      {"east of UTC the next local day", "JST-9", itemAt(utc(2025, 3, 4, 23, 30), "Bee", "Late"),
       "{yyyy}/{mm}/{dd}", "{date} {time} {title}", false, "2025/03/05/2025-03-05 0830 Late"},
      {"west of UTC the year before", kNewYork, itemAt(utc(2025, 1, 1, 3, 0), "Bee", "Eve"),
       "{service}/{yyyy}-{mm}", "{date} {title}", false, "Bee/2024-12/2024-12-31 Eve"},
      {"the hour skipped in spring", kBerlin, itemAt(utc(2025, 3, 30, 1, 30), "Pocket", "After"),
       "{yyyy}/{mm}", "", false, "2025/03/2025-03-30 0330 Pocket - After"},
      {"the hour before it", kBerlin, itemAt(utc(2025, 3, 30, 0, 30), "Pocket", "Before"), "", "",
       false, "2025-03-30 0130 Pocket - Before"},
      {"link characters in notes names", "UTC0",
       itemAt(utc(2025, 3, 4, 9, 15), "Bee", "#tag [[link]] a|b ^block"), "", "", true,
       "2025-03-04 0915 Bee - tag link a b block"},
      {"link characters kept otherwise", "UTC0",
       itemAt(utc(2025, 3, 4, 9, 15), "Bee", "#tag [x] ^y"), "", "{title}", false, "#tag [x] ^y"},
      {"a leading dot, and the date first", "UTC0",
       itemAt(utc(2025, 3, 4, 9, 15), "Bee", "..hidden"), "", "{title}", true, "2025-03-04 hidden"},
      {"a device name as title", "UTC0", itemAt(utc(2025, 3, 4, 9, 15), "Bee", "nul"), "",
       "{title}", false, "_nul"},
      {"a device name left by notes names", "UTC0", itemAt(Timestamp{}, "Bee", ".aux"), "",
       "{title}", true, "_aux"},
      {"a long title is cut to 90 characters", "UTC0",
       itemAt(utc(2025, 3, 4, 9, 15), "Bee", longTitle), "", "", false,
       "2025-03-04 0915 Bee - " + longTitle.substr(0, 68)},
      {"a long wide title, notes names under 120 bytes", "UTC0",
       itemAt(utc(2025, 3, 4, 9, 15), "Bee", longWide), "", "", true,
       "2025-03-04 0915 Bee - " + longWide.substr(0, 42 * 2)},
      {"no time: no date folders, no leftovers", "UTC0", itemAt(Timestamp{}, "Bee", "Undated"),
       "Notes/{yyyy}/{mm}", "{date} - {time} {title}", false, "Notes/Undated"},
  };
  for (const Case& c : cases) {
    // Declared ahead of pathFor and inside the loop, so each case is worked out in its own zone.
    test::ScopedZone zone(c.zone);
    EXPECT_EQ(pathFor(c.item, c.folderTemplate, c.nameTemplate, c.notes), c.want) << c.name;
  }
}

// The hour that is lived twice in autumn gives two items the same local
// minute; they still get names of their own.
TEST(PathTemplates, TwoItemsOfOneMinuteGetTwoNames) {
  test::ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  test::TempDir dir;
  // Clocks go back at 01:00 UTC that day: 00:30 UTC is 02:30 in summer time, and 01:30 UTC is
  // 02:30 again in winter time.
  const Item first = itemAt(utc(2025, 10, 26, 0, 30), "Bee", "Standup");
  const Item second = itemAt(utc(2025, 10, 26, 1, 30), "Bee", "Standup");
  const std::string a = pathFor(first, "{yyyy}/{mm}", "{date} {time} {title}", true);
  EXPECT_EQ(a, "2025/10/2025-10-26 0230 Standup");
  EXPECT_EQ(pathFor(second, "{yyyy}/{mm}", "{date} {time} {title}", true), a);
  // The same base three times: the second .md needs a number, while the .pdf doesn't, because its
  // full name is still free.
  const std::vector<WantedName> wanted = {{a, ".md"}, {a, ".md"}, {a, ".pdf"}};
  TakenSet taken;
  const auto paths = uniquePaths(dir.path(), wanted, taken);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(pathToUTF8(paths[0]->lexically_relative(dir.path())), a + ".md");
  EXPECT_EQ(pathToUTF8(paths[1]->lexically_relative(dir.path())), a + " (2).md");
  EXPECT_EQ(pathToUTF8(paths[2]->lexically_relative(dir.path())), a + ".pdf");
}
#endif

TEST(PathTemplates, NotesNamesStayUnder120BytesWithNumberAndExtension) {
  std::string emoji;
  // Four bytes each in UTF-8, 360 in all, so a limit of 90 characters alone would let far too much
  // through.
  for (int i = 0; i < 90; ++i) emoji += "\U0001F600";
  const std::string name = notesFileName(emoji, "2025-03-04");
  EXPECT_TRUE(name.starts_with("2025-03-04 \U0001F600"));
  EXPECT_LE(name.size(), kNotesNameBytes);
  // The number and extension add 12 bytes, which leaves at most 107 for the name itself.
  EXPECT_LT((name + " (9999).docx").size(), 120u);
  EXPECT_EQ(notesFileName("", ""), "summary");
  // A title that already starts with the date doesn't get it a second time.
  EXPECT_EQ(notesFileName("2025-03-04 Conversation summaries", "2025-03-04"),
            "2025-03-04 Conversation summaries");
}

TEST(PathTemplates, TemplatesThatCannotBeUsed) {
  struct Case {
    std::string folderTemplate, nameTemplate, want;  // want empty: usable
  };
  // The two templates accept different fields: {title} is refused in folders and {yyyy} in names.
  // Device names are looked for after the fields are filled in, and count with an ending too, so
  // aux.{yyyy} is reported as aux.2025.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Conversations/{yyyy}/{mm}", "{date} {time} {service} - {title}", ""},
      {"./{service}\\{yyyy}-{mm}-{dd}/", "{title}", ""},
      {"{yyyy}/{month}", "",
       "The folder template uses {month}, which isn't one of {yyyy}, {mm}, {dd} and {service}."},
      {"{title}", "",
       "The folder template uses {title}, which isn't one of {yyyy}, {mm}, {dd} and "
       "{service}."},
      {"Notes/{yyyy", "", "The folder template has a { without a } after it."},
      {"Notes/../Elsewhere", "", "The folder template can't go up a folder with \"..\"."},
      {"/etc/cron.d", "", "The folder template must stay inside the folder you save into."},
      {"\\\\server\\share", "", "The folder template must stay inside the folder you save into."},
      {"C:/Users", "", "The folder template's \"C:\" isn't a name a folder can have."},
      {"Notes/CON", "", "The folder template names CON, which Windows keeps for a device."},
      {"aux.{yyyy}", "", "The folder template names aux.2025, which Windows keeps for a device."},
      {"Notes./x", "", "The folder template's \"Notes.\" isn't a name a folder can have."},
      {"a|b", "", "The folder template's \"a|b\" isn't a name a folder can have."},
      {"", "{date} {yyyy}",
       "The name template uses {yyyy}, which isn't one of {date}, {time}, {service} and {title}."},
      {"", "{title", "The name template has a { without a } after it."},
  };
  for (const Case& c : cases) {
    Error folder = checkFolderTemplate(c.folderTemplate);
    Error name = checkNameTemplate(c.nameTemplate);
    // The folder's message comes first and the name's only when the folder passes; if both pass,
    // the empty text matches an empty want.
    const std::string got = !folder.ok() ? folder.text() : !name.ok() ? name.text() : "";
    EXPECT_EQ(got, c.want) << c.folderTemplate << " | " << c.nameTemplate;
    if (!folder.ok()) {
      EXPECT_TRUE(folder.is(Error::Kind::kFriendly)) << c.folderTemplate;
    }
  }
}

}  // namespace
}  // namespace murmuro
