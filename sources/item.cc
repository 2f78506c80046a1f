/*
 * Turns an item into JSON and orders items by start time. The text form reserves its estimated
 * size first, then runs the same writer that callers can point at a larger document.
 */
#include "sources/item.h"

namespace murmuro {

void writeItemJSON(JsonWriter& out, const Item& item) {
  const auto member = [&](std::string_view name, std::string_view value) {
    out.key(name);
    out.string(value);
  };
  out.beginObject();
  member("key", item.Key);
  member("source", item.Source);
  member("kind", item.Kind);
  member("id", item.ID);
  member("title", item.Title);
  member("start", rfc3339(item.Start));
  if (item.End) member("end", rfc3339(*item.End));
  if (!item.ShortSummary.empty()) member("shortSummary", item.ShortSummary);
  // Written even when empty, as are the members above it except "end" and "shortSummary".
  member("summary", item.Summary);
  if (!item.ActionItems.empty()) {
    out.key("actionItems");
    out.beginArray();
    for (const std::string& action : item.ActionItems) out.string(action);
    out.endArray();
  }
  if (!item.Note.empty()) member("note", item.Note);
  out.endObject();
}

std::size_t itemJSONRoom(const Item& item) {
  // The texts and room for the names, times and escapes.
  std::size_t size = 256 + item.Key.size() + item.Source.size() + item.Kind.size() +
                     item.ID.size() + item.Title.size() + item.ShortSummary.size() +
                     item.Summary.size() + item.Note.size();
  // The 3 covers an action's two quotes and its comma.
  for (const std::string& action : item.ActionItems) size += action.size() + 3;
  // A sixteenth more for escapes: 1600 becomes 1700. Text dense in escapes can exceed this, which
  // costs a reallocation, not correctness.
  return size + size / 16;
}

std::string itemJSONText(const Item& item) {
  std::string text;
  text.reserve(itemJSONRoom(item));
  JsonWriter out(text);
  writeItemJSON(out, item);
  return text;
}

// Strict, so equal starts give false both ways, as std::stable_sort requires.
bool startsBefore(const Item& a, const Item& b) { return a.Start < b.Start; }

}  // namespace murmuro
