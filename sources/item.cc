#include "sources/item.h"

#include <algorithm>

namespace murmuro {

nlohmann::ordered_json toJSON(const Item& item) {
  nlohmann::ordered_json j;
  j["key"] = item.Key;
  j["source"] = item.Source;
  j["kind"] = item.Kind;
  j["id"] = item.ID;
  j["title"] = item.Title;
  j["start"] = rfc3339(item.Start);
  if (item.End) j["end"] = rfc3339(*item.End);
  if (!item.ShortSummary.empty()) j["shortSummary"] = item.ShortSummary;
  j["summary"] = item.Summary;
  if (!item.ActionItems.empty()) j["actionItems"] = item.ActionItems;
  if (!item.Note.empty()) j["note"] = item.Note;
  return j;
}

void sortItems(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.Start < b.Start; });
}

}  // namespace murmuro
