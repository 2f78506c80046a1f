// ApiClient: the paced, retrying JSON-over-HTTPS client that every service
// adapter owns.
//
// Each request is a GET of `base` + path with a form-encoded query, the
// headers Accept, User-Agent and (when set) Authorization, and nothing else.
// Requests of one client start at least `minGap` apart. A busy service (429,
// 5xx) or a failed connection is tried again after a back-off, six attempts
// in all; every other outcome is final. Every failure the user can meet
// comes back as a Friendly error naming the service; only the context's own
// error and a request that cannot be built come back as other errors.
//
// Thread-safe: several tasks may share one client; the turn of each request
// is reserved under a mutex and the waiting happens outside it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/mutex.h"
#include "sources/http_transport.h"
#include "sources/json_view.h"

namespace murmuro {

using Query = std::vector<std::pair<std::string, std::string>>;

// How one call behaves while it retries.
struct RetryWatch {
  // Told before each pause, as a progress line such as
  // "Pocket: couldn't connect, trying again in 8 s (2 of 6)…".
  std::function<void(const std::string&)> progress;
  // When above 0, gives up at once after this many attempts in a row that
  // found no service at all (name not found, refused, no route). A
  // connection test uses 2, so that a user offline hears so within seconds.
  int unreachableLimit = 0;
};

// The watch of a connection test: no progress line, and quick to say that
// the service cannot be reached.
inline const RetryWatch kTestWatch{.progress = {}, .unreachableLimit = 2};

// `query` as an HTML form encodes it: pairs sorted by name (equal names keep
// their order), names and values percent-encoded with a space as "+",
// joined by "&".
std::string formEncode(const Query& query);

// The service's own sentence in an error reply: the first non-empty of
// "error", "message", "detail", "error_description" of a JSON object; for a
// body that is not a JSON object, the body trimmed and cut to 200 bytes
// (never inside a UTF-8 sequence); empty when nothing fits.
std::string apiErrorText(std::string_view body);

// `base` with every trailing "/" removed.
std::string withoutTrailingSlashes(std::string_view base);

// The pause after failed attempt n (from 0): 2 s × 2^n, at most 60 s.
Clock::Duration backoff(int attempt);

// Pages a source reads of one list at most, so that a service that always
// says there is more cannot keep a fetch going for ever.
inline constexpr int kMaxPages = 500;

// The problem of a fetch that stopped at kMaxPages with `items` read: it
// says so, with how far it got, beside the items it keeps.
Error pageLimitReached(std::string_view service, std::size_t items);

class ApiClient {
 public:
  struct Config {
    std::string service;       // "Fieldy", "Pocket", "Bee": named in every message
    std::string base;          // without a trailing "/"
    std::string auth;          // the whole Authorization value, or empty for none
    Clock::Duration minGap{};  // least time between the starts of two requests
  };

  // `clock` must outlive the client. `http` defaults to the platform's
  // transport with a 60-second time-out per request.
  explicit ApiClient(Config config, Clock& clock = realClock(),
                     std::unique_ptr<HttpTransport> http = nullptr);

  // Blocks until this client may start its next request. Returns ctx's error
  // if ctx ends first; the turn it reserved still counts.
  Error wait(const Context& ctx);

  // GETs base + path (+ "?" + formEncode(query) when the query is not
  // empty) and decodes the reply as JSON. Returns the decoded reply, or the
  // error described in the header comment.
  Result<JsonReply> getJSON(const Context& ctx, const std::string& path, const Query& query = {},
                            const RetryWatch& watch = {});

 private:
  // Constant after construction.
  const Config config_;
  Clock& clock_;
  const std::unique_ptr<HttpTransport> http_;

  Mutex mu_;
  std::optional<Clock::TimePoint> last_ GUARDED_BY(mu_);  // start given to the latest request
};

}  // namespace murmuro
