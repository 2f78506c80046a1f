/*
 * Reads conversations from Fieldy page by page and turns them into items. fetch asks for one page
 * at a time through the shared client, passes each element to fieldyItem, drops repeats and items
 * outside the range, and follows the reply's cursor until a page gives a reason to stop. Fields
 * are looked up under several names, in order of preference. test uses the same client for a
 * single request.
 */
#include "sources/fieldy.h"

#include <cstdio>
#include <set>

#include "sources/json_read.h"

namespace murmuro {
namespace {

// 30 a minute would be one every 2000 ms; 2100 ms makes about 28.6 a minute and leaves a margin.
constexpr auto kMinGap = std::chrono::milliseconds(2100);  // Fieldy allows 30 requests a minute

// "2024-02-29T14:00:00Z": the instant in UTC, without fraction.
std::string utcDateTime(const Timestamp& t) {
  Timestamp utc = t;
  // Only the offset of the copy changes, not the instant, so 16:00 at +02:00 is written as 14:00Z.
  utc.offsetSeconds = 0;
  CivilTime c = civilOf(utc);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

}  // namespace

std::optional<Item> fieldyItem(JsonView v) {
  if (!v.isObject()) return std::nullopt;
  Item item = itemFrom(v, {.source = "Fieldy",
                           .kind = "Conversation",
                           .keyPrefix = "fieldy:",
                           .idPaths = {"id", "_id", "conversationId"},
                           .startPaths = {"startTime", "start_time", "startedAt", "started_at",
                                          "createdAt", "created_at"}});
  item.end = firstTime(v, {"endTime", "end_time", "endedAt", "ended_at"});
  item.summary = firstString(v, {"summary", "summary.markdown", "summary.text", "summary.content"});
  if (item.summary.empty()) item.summary = firstString(v, {"content", "overview"});
  item.shortSummary = firstString(v, {"shortSummary", "short_summary", "overview"});
  // With only an "overview" in the reply, both fields got that text; the short one is cleared so
  // that it does not show twice.
  if (item.shortSummary == item.summary) item.shortSummary.clear();
  item.title = firstString(v, {"title", "name"});
  // Needs the final summary, so it must stay below the fallbacks above.
  if (item.title.empty()) item.title = titleFrom(item.summary, "Fieldy conversation");
  // Tested after the fallbacks: a locked conversation that still yielded some text gets no note.
  if (memberAt(v, "locked").boolean() && item.summary.empty()) {
    item.note =
        "Fieldy marked this conversation as locked, so its summary isn't available "
        "through the API.";
  }
  if (std::optional<JsonView> actions = firstArray(v, {"tasks", "actionItems", "action_items"})) {
    for (JsonView action : *actions) {
      std::string text = actionText(action);
      if (!text.empty()) item.actionItems.push_back(std::move(text));
    }
  }
  // The key is built from the identifier; without one, such items would share a key and fetch
  // would take them for repeats.
  if (item.id.empty()) return std::nullopt;
  return item;
}

// The key is trimmed because a pasted space or line break would otherwise end up inside the header
// value.
FieldySource::FieldySource(const std::string& key, std::string base, Clock& clock,
                           std::unique_ptr<HttpTransport> http)
    : c_({"Fieldy", std::move(base), "Bearer " + std::string(trimSpace(key)), kMinGap}, clock,
         std::move(http)) {}

Result<std::string> FieldySource::test(const Context& ctx) {
  Result<JsonReply> me = c_.getJSON(ctx, "/user/me", {}, kTestWatch);
  if (!me.ok()) return me.error();
  std::string name =
      firstString(me->root(), {"name", "fullName", "displayName", "email", "data.name",
                               "data.email", "user.name", "user.email"});
  // A reply without a usable name still proves the connection, so this is a success too.
  if (name.empty()) return std::string("Connected to Fieldy.");
  return "Connected to Fieldy as " + name + ".";
}

FetchResult FieldySource::fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                                const Progress& progress) {
  FetchResult result;
  // Kept across pages, so a conversation that turns up again on a later page is dropped.
  std::set<std::string> seen;
  std::optional<std::string> cursor;
  for (int page = 1; page <= kMaxPages; ++page) {
    Query query = {
        {"startTime", utcDateTime(from)}, {"endTime", utcDateTime(to)}, {"pageSize", "50"}};
    if (cursor) query.emplace_back("cursor", *cursor);
    if (progress) progress("Fieldy: reading page " + std::to_string(page) + "\u2026");
    Result<JsonReply> got = c_.getJSON(ctx, "/conversations", query, {progress});
    if (!got.ok()) {
      result.err = got.error();
      return result;
    }
    const JsonView reply = got->root();

    // Without one of these, the list is empty (a null holds no elements).
    JsonView list = firstArray(reply, {"items", "data", "conversations", "results", "data.items"})
                        .value_or(reply.isArray() ? reply : JsonView());
    for (JsonView conversation : list) {
      std::optional<Item> item = fieldyItem(conversation);
      if (!item || !seen.insert(item->key).second) continue;
      // The zero test comes first so that an item without a start time is kept rather than judged
      // by its range.
      if (!item->start.isZero() && !inRange(item->start, from, to)) continue;
      result.items.push_back(std::move(*item));
    }

    std::string next = firstString(
        reply, {"nextCursor", "next_cursor", "pagination.nextCursor", "pagination.next_cursor",
                "meta.nextCursor", "page.nextCursor", "cursor"});
    JsonView more = memberAt(reply, "hasMore");
    if (more.isNull()) more = memberAt(reply, "has_more");
    // An explicit false ends the reading even if a cursor came along; without a boolean flag the
    // cursor decides.
    if (more.isBoolean() && !more.boolean()) return result;
    // Looks at the page as received, so a page whose items were all filtered out does not stop the
    // reading. A cursor equal to the last one would fetch the same page again.
    if (list.empty() || next.empty() || (cursor && next == *cursor)) return result;
    cursor = std::move(next);
  }
  // Reached only when the last permitted page still pointed to another; the items read so far go
  // back with the error.
  result.err = pageLimitReached("Fieldy", result.items.size());
  return result;
}

}  // namespace murmuro
