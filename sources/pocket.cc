#include "sources/pocket.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "base/ascii.h"
#include "base/percent_encoding.h"
#include "sources/json_read.h"

namespace murmuro {
namespace {

constexpr auto kMinGap = std::chrono::milliseconds(300);
constexpr double kLongestSecondsDuration = 86400;  // above this a duration counts milliseconds
// The span of years 1 to 9999, the widest any two times can lie apart: a
// longer duration gives no end, and every shorter one converts to a 64-bit
// count of seconds and adds to a start without overflow.
constexpr double kLongestDuration = 253402300799.0 + 62135596800.0;

// "2024-02-29": the UTC date of an instant.
std::string utcDate(const Timestamp& t) {
  Timestamp utc = t;
  utc.offsetSeconds = 0;
  CivilTime c = civilOf(utc);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

// `id` as one path segment: everything but letters, digits and "-._~" is
// percent-encoded, and so are the dots of "." and "..", which would
// otherwise climb the path.
std::string pathSegment(std::string_view id) {
  std::string out;
  if (id.find_first_not_of('.') == std::string_view::npos) {
    for (std::size_t dots = id.size(); dots > 0; --dots) out += "%2E";
  } else {
    appendPercentEncoded(out, id);
  }
  return out;
}

// The recording's length in seconds, when "duration" reads as a positive
// number no longer than kLongestDuration; values above a day count
// milliseconds.
std::optional<double> durationSeconds(JsonView recording) {
  std::string text = asString(memberAt(recording, "duration"));
  double x = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(x) ||
      !(x > 0)) {
    return std::nullopt;
  }
  const double seconds = x > kLongestSecondsDuration ? x / 1000 : x;
  if (seconds > kLongestDuration) return std::nullopt;
  return seconds;
}

}  // namespace

std::vector<JsonView> summarizationList(JsonView s) {
  std::vector<JsonView> out;
  for (JsonView element : s) out.push_back(element);  // an array's elements
  if (!s.isObject()) return out;
  for (const char* member : {"v2", "summary", "markdown", "text", "content"}) {
    if (s.contains(member)) return {s};
  }
  for (const auto& [name, value] : s.membersByName()) out.push_back(value);
  return out;
}

Item pocketItem(JsonView recording) {
  Item item = itemFrom(recording, {.source = "Pocket",
                                   .kind = "Recording",
                                   .keyPrefix = "pocket:",
                                   .idPaths = {"id"},
                                   .startPaths = {"recording_at", "recorded_at", "created_at"}});
  if (!recording.isObject()) return item;

  if (auto seconds = durationSeconds(recording); seconds && !item.start.isZero()) {
    double whole = std::floor(*seconds);
    item.end = plusSeconds(item.start, static_cast<std::int64_t>(whole),
                           static_cast<std::int64_t>(std::llround((*seconds - whole) * 1e9)));
  }

  std::set<std::string> seen;
  std::vector<std::string> summaries;
  const JsonView given = memberAt(recording, "summarizations");
  // A bare text is one summarization holding that text.
  if (std::string text = given.isString() ? std::string(trimSpace(asString(given))) : "";
      !text.empty()) {
    seen.insert(text);
    summaries.push_back(std::move(text));
  }
  for (JsonView s : summarizationList(given)) {
    std::string text =
        firstString(s, {"v2.summary.markdown", "v2.summary.text", "summary.markdown",
                        "summary.text", "markdown", "summary", "content", "text", "v1.summary"});
    if (!text.empty() && seen.insert(text).second) summaries.push_back(std::move(text));
    std::optional<JsonView> actions =
        firstArray(s, {"v2.actionItems.items", "actionItems.items", "actionItems", "action_items"});
    if (!actions) continue;
    for (JsonView action : *actions) {
      std::string line = actionText(action);
      if (!line.empty() && seen.insert("ai:" + line).second)
        item.actionItems.push_back(std::move(line));
    }
  }
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    if (i > 0) item.summary += "\n\n";
    item.summary += summaries[i];
  }

  item.title = firstString(recording, {"title"});
  if (item.title.empty()) item.title = titleFrom(item.summary, "Pocket recording");
  return item;
}

PocketSource::PocketSource(const std::string& key, std::string base, Clock& clock,
                           std::unique_ptr<HttpTransport> http)
    : c_({"Pocket", std::move(base), "Bearer " + std::string(trimSpace(key)), kMinGap}, clock,
         std::move(http)) {}

Result<std::string> PocketSource::test(const Context& ctx) {
  Result<JsonReply> reply = c_.getJSON(ctx, "/public/recordings", {{"limit", "1"}}, kTestWatch);
  if (!reply.ok()) return reply.error();
  std::string total = asString(memberAt(reply->root(), "pagination.total"));
  if (total.empty()) return std::string("Connected to Pocket.");
  return "Connected to Pocket. Your account has " + total + " recordings.";
}

FetchResult PocketSource::fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                                const Progress& progress) {
  // Phase 1: the whole list. The UTC dates cover the local range in any
  // zone; the exact range is applied below.
  std::vector<JsonReply> pages;  // what `recordings` refer to
  std::vector<JsonView> recordings;
  bool limited = false;  // the list went on past kMaxPages
  for (int page = 1; page <= kMaxPages; ++page) {
    Query query = {{"start_date", utcDate(from)},
                   {"end_date", utcDate(plusSeconds(to, -1))},
                   {"page", std::to_string(page)},
                   {"limit", "100"}};
    if (progress)
      progress("Pocket: reading the list of recordings, page " + std::to_string(page) + "\u2026");
    Result<JsonReply> got = c_.getJSON(ctx, "/public/recordings", query, {progress});
    if (!got.ok()) return FetchResult{{}, got.error()};
    pages.push_back(std::move(*got));
    const JsonView reply = pages.back().root();
    std::optional<JsonView> list = firstArray(reply, {"data", "items", "recordings"});
    bool empty = !list || list->empty();
    if (list) {
      for (JsonView r : *list) {
        if (r.isObject()) recordings.push_back(r);
      }
    }
    JsonView more = memberAt(reply, "pagination.has_more");
    if (empty || !more.boolean()) break;
    if (page == kMaxPages) limited = true;
  }

  // Phase 2: one item per recording in the range, with details where the
  // list left the summary out.
  FetchResult result;
  const std::string total = std::to_string(recordings.size());
  for (std::size_t k = 1; k <= recordings.size(); ++k) {
    const JsonView listed = recordings[k - 1];
    Item item = pocketItem(listed);
    if (item.id.empty()) continue;
    if (!item.start.isZero() && !inRange(item.start, from, to)) continue;
    if (item.summary.empty()) {
      if (progress)
        progress("Pocket: reading summary " + std::to_string(k) + " of " + total + "\u2026");
      Result<JsonReply> reply = c_.getJSON(
          ctx, "/public/recordings/" + pathSegment(item.id),
          {{"include_transcript", "false"}, {"include_summarizations", "true"}}, {progress});
      if (!reply.ok()) {
        result.err = reply.error();
        return result;
      }
      const JsonView data = memberAt(reply->root(), "data");
      Item detailed = pocketItem(data.isNull() ? reply->root() : data);
      if (!detailed.id.empty()) {
        if (detailed.start.isZero()) detailed.start = item.start;
        if (!detailed.end) detailed.end = item.end;
        item = std::move(detailed);
      }
    }
    if (item.summary.empty()) {
      std::string state = firstString(listed, {"state"});
      if (state.empty() || equalsNoCase(state, "completed")) {
        item.note = "Pocket has no summary for this recording.";
      } else {
        item.note =
            "Pocket hasn't finished this recording (" + state + "), so it has no summary yet.";
      }
    }
    result.items.push_back(std::move(item));
  }
  if (limited) result.err = pageLimitReached("Pocket", result.items.size());
  return result;
}

}  // namespace murmuro
