/*
 * Turns an item into JSON by estimating its size, reserving a string of that size and writing the
 * members into it; also compares items by start time.
 */
#include "sources/item.h"

namespace murmuro {

void writeItemJSON(JsonWriter& out, const Item& item) {
  const auto member = [&](std::string_view name, std::string_view value) {
    out.key(name);
    out.string(value);
  };
  out.beginObject();
  member("key", item.key);
  member("source", item.source);
  member("kind", item.kind);
  member("id", item.id);
  member("title", item.title);
  // Unconditional, like the title and summary: an item without a usable time still gets this
  // member.
  member("start", rfc3339(item.start));
  if (item.end) member("end", rfc3339(*item.end));
  if (!item.shortSummary.empty()) member("shortSummary", item.shortSummary);
  member("summary", item.summary);
  if (!item.actionItems.empty()) {
    out.key("actionItems");
    out.beginArray();
    for (const std::string& action : item.actionItems) out.string(action);
    out.endArray();
  }
  if (!item.note.empty()) member("note", item.note);
  out.endObject();
}

std::size_t itemJSONRoom(const Item& item) {
  // The texts and room for the names, times and escapes.
  std::size_t size = 256 + item.key.size() + item.source.size() + item.kind.size() +
                     item.id.size() + item.title.size() + item.shortSummary.size() +
                     item.summary.size() + item.note.size();
  // The 3 covers two quotes and a comma around each action.
  for (const std::string& action : item.actionItems) size += action.size() + 3;
  // A sixteenth more for escapes: 1600 bytes counted give 1700. Text that needs more only makes
  // the string grow while it is written.
  return size + size / 16;
}

std::string itemJSONText(const Item& item) {
  std::string text;
  text.reserve(itemJSONRoom(item));
  JsonWriter out(text);
  writeItemJSON(out, item);
  return text;
}

// Strict, so equal starts give false both ways, as a sort's comparison must.
bool startsBefore(const Item& a, const Item& b) { return a.start < b.start; }

}  // namespace murmuro
