#include "export/front_matter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timestamp.h"

namespace murmuro {
namespace {

Item sampleItem() {
  Item item;
  item.source = "Bee";
  item.kind = "Conversation";
  item.id = "c7";
  item.title = "Plan \"Q2\"";
  item.start = inLocalZone(fromCivil(2025, 3, 4, 9, 15, 0, 0, 0));
  item.end = plusSeconds(item.start, 40 * 60);
  item.actionItems = {"Send the deck"};
  return item;
}

// Without the new options the bytes are the ones files have always had, so
// notes that index them see nothing change.
TEST(FrontMatter, TodaysBytesWithoutTheNewOptions) {
  const Item item = sampleItem();
  const std::string start = rfc3339(item.start), end = rfc3339(*item.end);
  EXPECT_EQ(itemFrontMatter(item),
            "---\ntitle: \"Plan \\\"Q2\\\"\"\ndate: \"2025-03-04\"\nstart: \"" + start +
                "\"\nend: \"" + end +
                "\"\nduration: 40\nsource: \"Bee\"\nkind: "
                "\"Conversation\"\nid: \"c7\"\ntags: [\"conversation\", "
                "\"bee\"]\n---\n\n");
  EXPECT_EQ(collectionFrontMatter("Conversation summaries", "2025-03-04", "2025-03-05", {&item}),
            "---\ntitle: \"Conversation summaries\"\ndate: \"2025-03-04\"\nfrom: \"2025-03-04\"\n"
            "to: \"2025-03-05\"\nitems: 1\ntags: [\"conversation\"]\n---\n\n");
}

TEST(FrontMatter, ListsAndTags) {
  const Item item = sampleItem();
  const std::string fm = itemFrontMatter(item, {{"meeting", "{service}"}, true});
  EXPECT_NE(fm.find("id: \"c7\"\naction_items:\n  - \"Send the deck\"\ntags: [\"meeting\", "
                    "\"bee\"]\n---\n"),
            std::string::npos)
      << fm;
  Item quiet = item;
  quiet.actionItems.clear();
  EXPECT_NE(itemFrontMatter(quiet, {{}, true}).find("action_items: []\n"), std::string::npos);
}

TEST(FrontMatter, TagsNotesAppsTake) {
  const std::pair<const char*, const char*> cases[] = {
      {"#work", "work"},
      {"  Work notes ", "Work-notes"},
      {"a.b,c", "a-b-c"},
      {"q&a!", "q-a"},
      {"nested/tag", "nested/tag"},
      {"snake_case", "snake_case"},
      {"###", ""},
      {"caf\u00e9", "caf\u00e9"},
      {"#1 - 2", "1-2"},
      // Spaces beyond ASCII's part words too, also where punctuation hid them.
      {"note\u2028 @", "note"},
      {"\x08\u2028 tab", "tab"},
      {"a\u00a0b\u3000c", "a-b-c"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(noteTag(in), want) << in;
}

}  // namespace
}  // namespace murmuro
