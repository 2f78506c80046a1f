// The Pocket adapter: recordings from Pocket's public API for a date range,
// one "Recording" item each, keyed "pocket:" + the recording's identifier,
// with the summaries and action items of all its summarizations.
//
// A PocketSource is used by one task at a time (the fetch job's task for
// this source, or a test call's request task).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "sources/api_client.h"
#include "sources/http_transport.h"
#include "sources/item.h"
#include "sources/json_view.h"
#include "sources/source.h"

namespace murmuro {

// One recording object as an item. For anything but an object, an item with
// only the fixed fields (Source, Kind, Key "pocket:") and an empty ID.
Item pocketItem(JsonView recording);

// The summarizations of a recording's "summarizations" member: an array's
// elements; an object with "v2", "summary", "markdown", "text" or "content"
// as itself; any other object as its member values in byte order of their
// names; else none. (pocketItem reads a text as one summarization holding
// that text.)
std::vector<JsonView> summarizationList(JsonView summarizations);

class PocketSource : public Source {
 public:
  // `base` without a trailing "/"; `clock` paces the requests (0.3 s apart)
  // and must outlive the source.
  PocketSource(const std::string& key, std::string base, Clock& clock = realClock(),
               std::unique_ptr<HttpTransport> http = nullptr);

  // Reads the whole list of recordings for the UTC dates around [from, to)
  // (100 a page, up to 500 pages), then keeps those that start inside the
  // range or have no start time, asking for the details of each one that
  // came without a summary. A failure in the list returns no items; a
  // failure in the details returns the items made before it.
  FetchResult fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                    const Progress& progress) override;
  std::string name() const override { return "Pocket"; }
  // "Connected to Pocket. Your account has N recordings." or "Connected to Pocket.".
  Result<std::string> test(const Context& ctx) override;

 private:
  ApiClient c_;
};

}  // namespace murmuro
