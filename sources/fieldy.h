// The Fieldy adapter: conversations from Fieldy's public API for a date
// range, one "Conversation" item each, keyed "fieldy:" + the conversation's
// identifier.
//
// A FieldySource is used by one task at a time (the fetch job's task for
// this source, or a test call's request task).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "sources/api_client.h"
#include "sources/http_transport.h"
#include "sources/item.h"
#include "sources/json_view.h"
#include "sources/source.h"

namespace murmuro {

// One conversation object of a reply as an item; nullopt when the value is
// not an object or has no identifier.
std::optional<Item> fieldyItem(JsonView conversation);

class FieldySource : public Source {
 public:
  // `base` without a trailing "/"; `clock` paces the requests (2.1 s apart)
  // and must outlive the source.
  FieldySource(const std::string& key, std::string base, Clock& clock = realClock(),
               std::unique_ptr<HttpTransport> http = nullptr);

  // Reads "/conversations" page by page (50 a page, by cursor, up to 500
  // pages) and keeps each conversation once, when it starts inside
  // [from, to) or has no start time. On a failure, returns the items of the
  // pages read before it together with the error.
  FetchResult fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                    const Progress& progress) override;
  std::string name() const override { return "Fieldy"; }
  // "Connected to Fieldy as <name>." or "Connected to Fieldy.".
  Result<std::string> test(const Context& ctx) override;

 private:
  ApiClient c_;
};

}  // namespace murmuro
