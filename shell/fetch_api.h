// The fetch calls of the page: "/api/test", "/api/fetch", "/api/job",
// "/api/preview" and "/api/cancel", with the two rules they share: which source serves a
// service name (sourceFor) and how the page's dates become a range
// (parseRange).
//
// Every handler may run on any connection's thread at once; they hold app's
// mutex only briefly and never across a source's work.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "base/timestamp.h"
#include "settings/settings.h"
#include "shell/api.h"
#include "shell/app.h"
#include "sources/source.h"

namespace murmuro {

// The source that serves the service `name` (compared exactly) with
// `settings`: a sample source for any name when sample data is on, else the
// source of the service of that name in kServices (settings/services.h)
// when the settings hold what it needs. On failure a friendly error saying what to set up, or
// "Unknown service " and the quoted name.
Result<std::unique_ptr<Source>> sourceFor(const Settings& settings, const std::string& name);

// A fetch range: local midnight of the first day (inclusive) to local
// midnight after the last day (exclusive).
struct DateRange {
  Timestamp from;
  Timestamp to;
};

// Reads two dates written YYYY-MM-DD, nothing before or after, each a real
// day. Returns the range from the start of `from` to the start of the day
// after `to`, also across a daylight-saving change; a friendly error when a
// date is unreadable or `to` is before `from`.
Result<DateRange> parseRange(const std::string& from, const std::string& to);

// Body {"source": name}. Replies {"message":..., "ok":...}: the source's
// Test sentence, or the error's text. Never an "error" member. The test runs
// for at most 45 seconds and stops when the request goes away.
ApiReply handleTest(App& app, const ApiRequest& req);

// Body {"sources": [names], "from": date, "to": date}. Replaces the current
// job with a new one (cancelling it if it runs) and replies {"ok":true} at
// once; the job outlives the request. Replies {"error": text} and changes
// nothing when the dates, the list or a service's set-up are wrong.
ApiReply handleFetch(App& app, const ApiRequest& req);

// Body {"arrived": n}, optional: how many sources' items the caller has.
// The current job's snapshot (without its items while it runs, when n
// sources are all that have returned), or {"items":[],"running":false}
// before the first fetch.
ApiReplyText handleJob(App& app, const ApiRequest& req);

// Body {"key": key, "hide"?: [kinds]}. The blocks of the document that an
// export makes of the item with that key, as {"blocks": [{"kind": short
// name, "runs": [{"text", "bold", "italic"}], "num", "indent"}]}: what the
// page shows as the item's preview is what its files hold. With "hide", as
// "/api/export" takes it, each detail a save would hide is wrapped in the
// runs as DetailHider::markDetails does. The item is looked up among
// the current job's items, also while it runs, then among the App's; when
// it is in neither, {"error": text}.
ApiReply handlePreview(App& app, const ApiRequest& req);

// Cancels the current job, if any; always {"ok":true}. The body is ignored.
ApiReply handleCancel(App& app, const ApiRequest& req);

}  // namespace murmuro
