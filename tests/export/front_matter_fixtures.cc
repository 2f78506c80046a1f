// Front matter of hostile titles, tags and action items, for
// front_matter_yaml_check.py to load with a YAML parser: prints a JSON list
// of {"yaml": the block between the "---" lines, "want": the values it must
// load as}.
#include <cstdio>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/timestamp.h"
#include "export/front_matter.h"

namespace murmuro {
namespace {

const std::vector<std::string> kTitles = {
    "Plan: \"Q2\" # draft",
    "---\nnot: a key",
    "Tab\tand \\ back\u2028slash",
    "[list], {map} & *ref",
    "null",
    "yes",
    "0x1F",
    "- item",
    "key: value",
    "\x01 control \x1b[31m",
    "'single' quotes",
    "| literal",
    "> folded",
    "%TAG !x!",
    "@at `tick`",
    "\xef\xbb\xbf"
    "bom",
    "...",
    "emoji \U0001F600 \u05e9\u05dc\u05d5\u05dd",
    "trailing space ",
    "",
};

// The block between the "---" lines.
std::string yamlOf(const std::string& frontMatter) {
  const std::size_t end = frontMatter.find("\n---\n");
  return frontMatter.substr(4, end - 3);
}

int run() {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  const FrontMatterOptions notes{{"#Work notes", "{service}", "from-{service}", "a.b",
                                  "conversation", "conversation", "###", " "},
                                 true};
  std::vector<Item> items;
  for (std::size_t i = 0; i < kTitles.size(); ++i) {
    Item item;
    item.source = i % 2 == 0 ? "Bee" : "Fieldy";
    item.kind = "Conversation";
    item.id = "id: " + kTitles[i];
    item.title = kTitles[i];
    item.start = fromCivil(2025, 3, 4, 9, static_cast<int>(i), 0, 0, 0);
    item.end = plusSeconds(item.start, 25 * 60);
    item.actionItems = {"Send \"the\" deck: today", kTitles[i]};
    items.push_back(item);
  }
  for (const Item& item : items) {
    const std::string source = item.source == "Bee" ? "bee" : "fieldy";
    nlohmann::ordered_json want = {
        {"title", item.title},
        {"date", dateText(inLocalZone(item.start))},
        {"start", rfc3339(inLocalZone(item.start))},
        {"end", rfc3339(inLocalZone(*item.end))},
        {"duration", 25},
        {"source", item.source},
        {"kind", "Conversation"},
        {"id", item.id},
        {"action_items", item.actionItems},
        {"tags", {"Work-notes", source, "from-" + source, "a-b", "conversation"}},
    };
    out.push_back({{"yaml", yamlOf(itemFrontMatter(item, notes))}, {"want", want}});
    // Without the new options: today's fields, and the title still loads.
    nlohmann::ordered_json plain = want;
    plain.erase("action_items");
    plain["tags"] = {"conversation", source};
    out.push_back({{"yaml", yamlOf(itemFrontMatter(item))}, {"want", plain}});
  }
  std::vector<const Item*> day;
  for (const Item& item : items) day.push_back(&item);
  nlohmann::ordered_json titles = nlohmann::ordered_json::array(),
                         actions = nlohmann::ordered_json::array();
  for (const Item& item : items) {
    titles.push_back(item.title);
    for (const std::string& a : item.actionItems) actions.push_back(a);
  }
  const nlohmann::ordered_json daily = {
      {"title", "2025-03-04 Conversation summaries"},
      {"date", "2025-03-04"},
      {"from", "2025-03-04"},
      {"to", "2025-03-04"},
      {"items", items.size()},
      {"conversations", titles},
      {"action_items", actions},
      {"tags", {"Work-notes", "bee", "fieldy", "from-bee", "from-fieldy", "a-b", "conversation"}},
  };
  out.push_back({{"yaml", yamlOf(collectionFrontMatter("2025-03-04 Conversation summaries",
                                                       "2025-03-04", "2025-03-04", day, notes))},
                 {"want", daily}});
  const FrontMatterOptions empty{{"only"}, true};
  out.push_back({{"yaml", yamlOf(collectionFrontMatter("Nothing", "", "", {}, empty))},
                 {"want",
                  {{"title", "Nothing"},
                   {"items", 0},
                   {"conversations", nlohmann::ordered_json::array()},
                   {"action_items", nlohmann::ordered_json::array()},
                   {"tags", {"only"}}}}});
  std::fputs((jsonText(out, 1) + "\n").c_str(), stdout);
  return 0;
}

}  // namespace
}  // namespace murmuro

int main() { return murmuro::run(); }
