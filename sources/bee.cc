/*
 * Turns Bee's conversations and daily summaries into Items. BeeSource::fetch walks a small table
 * of feeds, follows each one's cursor page by page, and passes every list element to the feed's
 * make function, then drops what has no ID or starts outside the asked range. With an empty auth_,
 * fetch and test both call ensureBeeProxy before their first request, because the requests then go
 * through the helper at base_. Request failures in either pass through explain, which rewords an
 * unreachable helper.
 */
#include "sources/bee.h"

#include "base/ascii.h"
#include "base/build_config.h"
#include "base/utf8.h"
#include "sources/bee_helper.h"
#include "sources/json_read.h"

namespace murmuro {
namespace {

constexpr auto kMinGap = std::chrono::milliseconds(250);

struct Feed {
  bool taken;
  const char* path;
  // Tried first as the array's name in a reply, before the general "items" and "data".
  const char* listMember;
  const char* label;
  Item (*make)(JsonView);
};

// The summary, and the short summary in its place when there is none.
void fillSummaries(Item& item, std::string summary, std::string shortSummary) {
  // The short summary moves rather than being copied, so a text standing in as the summary isn't
  // repeated in shortSummary.
  if (summary.empty()) {
    item.summary = std::move(shortSummary);
  } else {
    item.summary = std::move(summary);
    item.shortSummary = std::move(shortSummary);
  }
}

}  // namespace

std::string beeHelperBase(const std::string& helperURL) {
  std::string_view trimmed = trimSpace(helperURL);
  return withoutTrailingSlashes(trimmed.empty() ? std::string_view(kDefaultBeeHelperURL)
                                                : std::string_view(helperURL));
}

Item beeConversation(JsonView v) {
  Item item = itemFrom(v, {.source = "Bee",
                           .kind = "Conversation",
                           .keyPrefix = "bee-c:",
                           .idPaths = {"id", "uuid"},
                           .startPaths = {"start_time", "created_at"}});
  if (!v.isObject()) return item;
  item.end = firstTime(v, {"end_time"});
  fillSummaries(item, firstString(v, {"summary"}), firstString(v, {"short_summary"}));
  item.title = firstString(v, {"title"});
  // An empty shortSummary doesn't mean there was none: fillSummaries may have moved it into
  // summary, so the title falls back to that.
  if (item.title.empty()) {
    item.title =
        titleFrom(item.shortSummary.empty() ? item.summary : item.shortSummary, "Bee conversation");
  }
  // Empty here means that both summary texts were missing. A note is added only when a state is
  // given and it isn't "completed" in any letter case.
  if (item.summary.empty()) {
    std::string state = firstString(v, {"state"});
    if (!state.empty() && !equalsNoCase(state, "completed")) {
      item.note =
          "Bee is still working on this conversation (" + state + "), so it has no summary yet.";
    }
  }
  return item;
}

Item beeDaily(JsonView v) {
  Item item = itemFrom(v, {.source = "Bee",
                           .kind = "Daily summary",
                           .keyPrefix = "bee-d:",
                           .idPaths = {"id"},
                           .startPaths = {"date_time", "date", "created_at", "start_time"}});
  item.title = "Bee daily summary";
  if (!v.isObject()) return item;
  std::string summary;
  // Skips empty texts and puts a blank line only between parts, so a day with just an email text
  // starts directly with its heading.
  auto addPart = [&summary](const std::string& heading, const std::string& text) {
    if (text.empty()) return;
    if (!summary.empty()) summary += "\n\n";
    summary += heading + text;
  };
  addPart("", firstString(v, {"summary"}));
  addPart("### Email summary\n\n", firstString(v, {"email_summary"}));
  addPart("### Calendar summary\n\n", firstString(v, {"calendar_summary"}));
  fillSummaries(item, std::move(summary), firstString(v, {"short_summary"}));
  if (!item.start.isZero()) item.title += " for " + localDayTitle(item.start);
  return item;
}

// The client is built from the members base_ and auth_, since the parameters have been moved from
// by then; both must stay declared before c_ in the class.
BeeSource::BeeSource(std::string base, std::string auth, bool conversations, bool daily,
                     Clock& clock, std::unique_ptr<HttpTransport> http)
    : base_(std::move(base)),
      auth_(std::move(auth)),
      conversations_(conversations),
      daily_(daily),
      clock_(clock),
      c_(ApiClient::Config{"Bee", base_, auth_, kMinGap}, clock, std::move(http)) {}

Error BeeSource::explain(const Error& err) const {
  // The match is on the error's wording, so it depends on that phrase staying in the client's
  // message.
  if (helperMode() && err.text().find("Couldn't reach") != std::string::npos) {
    return Error::friendly("Couldn't reach the Bee helper at " + base_ +
                           ". Open Settings and press Sign in to Bee, then try again.");
  }
  return err;
}

Result<std::string> BeeSource::test(const Context& ctx) {
  if (helperMode()) {
    if (Error err = ensureBeeProxy(ctx, base_, clock_)) return err;
  }
  Result<JsonReply> me = c_.getJSON(ctx, "/v1/me", {}, kTestWatch);
  if (!me.ok()) return explain(me.error());
  // Trimming removes the joining space when either name is missing, and leaves nothing when both
  // are.
  std::string name(trimSpace(firstString(me->root(), {"first_name"}) + " " +
                             firstString(me->root(), {"last_name"})));
  if (name.empty()) return std::string("Connected to Bee.");
  return "Connected to Bee as " + name + ".";
}

FetchResult BeeSource::fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                             const Progress& progress) {
  FetchResult result;
  if (helperMode()) {
    if (progress) progress("Bee: starting Bee's helper\u2026");
    if (Error err = ensureBeeProxy(ctx, base_, clock_)) {
      result.err = err;
      return result;
    }
  }
  const std::string fromDay = dateText(from);
  // The end is exclusive: a range ending at midnight on 1 May asks for days up to 30 April.
  const std::string toDay = dateText(plusSeconds(to, -1));
  const Feed feeds[] = {
      {conversations_, "/v1/conversations", "conversations", "conversations", beeConversation},
      {daily_, "/v1/daily", "daily_summaries", "daily summaries", beeDaily},
  };
  for (const Feed& feed : feeds) {
    if (!feed.taken) continue;
    std::string cursor;
    for (int page = 1; page <= kMaxPages; ++page) {
      Query query{{"limit", "50"}, {"from", fromDay}, {"to", toDay}};
      if (!cursor.empty()) query.emplace_back("cursor", cursor);
      if (progress) {
        progress(std::string("Bee: reading ") + feed.label + ", page " + std::to_string(page) +
                 "\u2026");
      }
      Result<JsonReply> got = c_.getJSON(ctx, feed.path, query, {progress});
      if (!got.ok()) {
        // Returning here also skips any feed not yet read.
        result.err = explain(got.error());
        return result;
      }
      const JsonView reply = got->root();
      const JsonView list =
          firstArray(reply, {feed.listMember, "items", "data"}).value_or(JsonView());
      const std::size_t count = list.size();
      std::size_t older = 0;
      for (JsonView element : list) {
        Item item = feed.make(element);
        if (item.id.empty()) continue;
        // The query names whole days, so items outside the exact times can still arrive. An item
        // without a start time is kept.
        if (!item.start.isZero() && !inRange(item.start, from, to)) {
          if (item.start < from) ++older;
          continue;
        }
        result.items.push_back(std::move(item));
      }
      std::string next = firstString(reply, {"next_cursor", "nextCursor"});
      // A repeated cursor would fetch the same page again. Elements without an ID count in count
      // but not in older, so 49 older items and one without an ID don't end the feed.
      if (count == 0 || next.empty() || next == cursor || (older > 0 && older == count)) break;
      cursor = std::move(next);
      // Reached only when another page is waiting; a feed that ends exactly on the last allowed
      // page is no error.
      if (page == kMaxPages) {
        result.err = pageLimitReached("Bee", result.items.size());
        return result;
      }
    }
  }
  return result;
}

}  // namespace murmuro
