// The Bee source: Bee conversations and daily summaries, read either with a
// developer token or through Bee's own helper running as a local proxy.
//
// Both ways use the same paths; only the base address and the credential
// differ. In helper mode (no credential) the source first makes sure the
// helper answers (ensureBeeProxy), and a request that gets no reply points
// the user to signing in again.
//
// A BeeSource is used by one task at a time (the fetch job's task for this
// source, or a test call's request task).
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "sources/api_client.h"
#include "sources/http_transport.h"
#include "sources/item.h"
#include "sources/json_view.h"
#include "sources/source.h"

namespace murmuro {

// The helper address to use for a saved one: "http://127.0.0.1:8787" when it
// is empty after trimming white space, else the saved text; either way with
// every trailing "/" removed.
std::string beeHelperBase(const std::string& helperURL);

// One conversation object as a "Conversation" item keyed "bee-c:" + ID. For
// anything but an object, an item with only the fixed fields and an empty ID.
Item beeConversation(JsonView conversation);

// One daily-summary object as a "Daily summary" item keyed "bee-d:" + ID,
// its summary gathered from the day's, email and calendar texts and its
// title from the local date. For anything but an object, an item with only
// the fixed fields and an empty ID.
Item beeDaily(JsonView summary);

class BeeSource : public Source {
 public:
  // `base` without a trailing "/"; `auth` the whole Authorization value, or
  // empty for helper mode. `clock` paces the requests (0.25 s apart) and
  // times the wait for the helper; it must outlive the source.
  BeeSource(std::string base, std::string auth, bool conversations, bool daily,
            Clock& clock = realClock(), std::unique_ptr<HttpTransport> http = nullptr);

  // Conversations, then daily summaries (each when chosen), 50 a page and up
  // to 500 pages a feed, for the local days of [from, to). A feed ends early
  // at a page whose every item starts before `from`. On a failure, the items
  // of both feeds gathered so far come back with the error.
  FetchResult fetch(const Context& ctx, const Timestamp& from, const Timestamp& to,
                    const Progress& progress) override;
  std::string name() const override { return "Bee"; }
  // "Connected to Bee as First Last." or "Connected to Bee.".
  Result<std::string> test(const Context& ctx) override;

 private:
  bool helperMode() const { return auth_.empty(); }
  // err, replaced in helper mode by the sentence about the helper when the
  // request got no reply.
  Error explain(const Error& err) const;

  // Constant after construction.
  const std::string base_;
  const std::string auth_;
  const bool conversations_;
  const bool daily_;
  Clock& clock_;
  ApiClient c_;
};

}  // namespace murmuro
