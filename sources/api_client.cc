/*
 * Fetches JSON for the service adapters, spacing requests out and repeating those that may yet
 * succeed. getJSON builds the address and headers once; each attempt then takes a turn from wait,
 * sends the GET and sorts the outcome into a decoded reply, a final error or a failure worth
 * another try. A failure of the last kind leaves its message in `last`, is reported as progress
 * and is followed by a pause from backoff or from the service's Retry-After. Concurrent calls on
 * one client meet in last_, so retries are spaced against other calls' requests too.
 */
#include "sources/api_client.h"

#include <algorithm>
#include <cassert>

#include "base/build_config.h"
#include "base/percent_encoding.h"
#include "sources/json_read.h"

namespace murmuro {
namespace {

// Without a Retry-After, the sixth attempt comes after pauses of 2 + 4 + 8 + 16 + 32 = 62 s, plus
// the time the requests take.
constexpr int kAttempts = 6;
constexpr std::size_t kMaxErrorText = 200;

// A Retry-After that the client honours: whole seconds from 1 to 299.
std::optional<Clock::Duration> retryAfter(std::string_view value) {
  // At most three digits, so the sum below cannot overflow. The date form of the header is refused
  // too, which leaves the caller on its own back-off.
  if (value.empty() || value.size() > 3) return std::nullopt;
  int seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < 1 || seconds > 299) return std::nullopt;
  return std::chrono::seconds(seconds);
}

// `s` cut to at most `n` bytes without splitting a UTF-8 sequence.
std::string_view cutUTF8(std::string_view s, std::size_t n) {
  // Past this return s[n] exists: it is the first byte left out. While it is a continuation byte
  // the cut would fall inside a character, so the loop steps back. "aé" (61 C3 A9) with n = 2
  // becomes "a".
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The progress line for the pause after failed attempt `failed` (from 1).
std::string retryLine(const std::string& service, bool noReply, Clock::Duration pause, int failed) {
  const std::string what = noReply ? "couldn't connect" : "busy right now";
  if (failed >= kAttempts) {
    return service + ": " + what + ", giving up after " + std::to_string(kAttempts) +
           " tries\u2026";
  }
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(pause).count();
  return service + ": " + what + ", trying again in " + std::to_string(seconds) + " s (" +
         std::to_string(failed) + " of " + std::to_string(kAttempts) + ")\u2026";
}

}  // namespace

std::string formEncode(const Query& query) {
  Query sorted = query;
  // Sorting needs the copy, as the caller's query is const. {b: "2", a: "x y"} gives "a=x+y&b=2".
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : sorted) {
    if (!out.empty()) out += '&';
    appendFormEncoded(out, name);
    out += '=';
    appendFormEncoded(out, value);
  }
  return out;
}

std::string apiErrorText(std::string_view body) {
  // Bad UTF-8 makes the body a text rather than JSON here; bytes after a
  // NUL are never read as JSON, so they do not count.
  std::optional<JsonReply> reply;
  if (isValidUTF8(body.substr(0, body.find('\0')))) reply = JsonReply::read(std::string(body));
  // A bare JSON null carries no message, so it gives empty text and getJSON shows the status code
  // instead of the word "null".
  if (reply && reply->root().isNull()) return std::string();
  if (!reply || !reply->root().isObject()) {
    return std::string(cutUTF8(trimSpace(body), kMaxErrorText));
  }
  for (const char* member : {"error", "message", "detail", "error_description"}) {
    std::string text = asString(memberAt(reply->root(), member));
    if (!text.empty()) return text;
  }
  return std::string();
}

std::string withoutTrailingSlashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Clock::Duration backoff(int attempt) {
  assert(attempt >= 0);
  constexpr auto kMax = std::chrono::seconds(60);
  // Also keeps the shift below small however large `attempt` is. Attempt 3 gives 2 × 8 = 16 s;
  // attempt 5 would give 64 s, already over the cap.
  if (attempt >= 5) return kMax;
  return std::min<Clock::Duration>(std::chrono::seconds(2) * (1 << attempt), kMax);
}

ApiClient::ApiClient(Config config, Clock& clock, std::unique_ptr<HttpTransport> http)
    : config_(std::move(config)),
      clock_(clock),
      http_(http ? std::move(http) : newHttpTransport()) {
  // getJSON joins base and path as they stand, so a slash left here would double the one that
  // starts a path.
  assert(!config_.base.ends_with('/'));
}

Error pageLimitReached(std::string_view service, std::size_t items) {
  return Error::friendly(std::string(service) + " had more than " + std::to_string(kMaxPages) +
                         " pages for these dates, so reading stopped there, after " +
                         std::to_string(items) + (items == 1 ? " item" : " items") +
                         ". Pick fewer days to get the rest.");
}

Error ApiClient::wait(const Context& ctx) {
  Clock::TimePoint next;
  Clock::TimePoint now = clock_.now();
  {
    MutexLock lock(mu_);
    // The turn is the later of now and one gap after the last turn given. With a 1 s gap and a
    // last turn at 10.0, two callers at 10.2 get 11.0 and 12.0.
    next = last_ ? *last_ + config_.minGap : now;
    if (next < now) next = now;
    // Stored before sleeping, so that the next caller queues behind this turn instead of picking
    // the same one.
    last_ = next;
  }
  if (next > now) return clock_.sleep(ctx, next - now);
  // Even when no wait is needed, an ended context stops the request from starting.
  return ctx.err();
}

Result<JsonReply> ApiClient::getJSON(const Context& ctx, const std::string& path,
                                     const Query& query, const RetryWatch& watch) {
  const std::string& service = config_.service;
  std::string url = config_.base + path;
  if (!query.empty()) {
    url += '?';
    url += formEncode(query);
  }
  Headers headers = {{"Accept", "application/json"}, {"User-Agent", kUserAgent}};
  if (!config_.auth.empty()) headers.emplace_back("Authorization", config_.auth);

  // Set on every path that reaches the pause, so the returns after it have a message to give.
  Error last;
  int unreachable = 0;  // attempts in a row that found no service at all
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (Error err = wait(ctx)) return err;
    HttpResult got = http_->get(ctx, url, headers);
    Clock::Duration pause = backoff(attempt);

    if (got.failure != HttpFailure::kNone) {
      // Checked first, because a request cut short by its context also arrives as a failure and
      // would otherwise be blamed on the connection.
      if (ctx.done()) return ctx.err();
      // The same request would fail the same way each time, so it is not retried.
      if (got.failure == HttpFailure::kBadRequest) return got.err;
      std::string text = got.err.text();
      unreachable = got.failure == HttpFailure::kUnreachable ? unreachable + 1 : 0;
      if (got.failure == HttpFailure::kNetwork || got.failure == HttpFailure::kUnreachable ||
          text.find("connect") != std::string::npos) {
        last = Error::friendly("Couldn't reach " + service +
                               ". Check your internet connection and try again.");
      } else {
        last = Error::friendly("Couldn't reach " + service + " (" + text + ").");
      }
      // Returns before the progress line and the pause: with a limit of 2, a second unreachable
      // attempt in a row ends the call after a single 2 s back-off.
      if (watch.unreachableLimit > 0 && unreachable >= watch.unreachableLimit) return last;
    } else {
      unreachable = 0;
      ServiceReply& reply = got.response;
      int status = reply.status;
      if (status == 429 || status >= 500) {
        last = Error::friendly(service + " is busy right now (code " + std::to_string(status) +
                               "). Please try again in a minute.");
        // Replaces the back-off even when shorter: after the fifth attempt, "5" means 5 s instead
        // of 32 s.
        if (auto asked = retryAfter(reply.retryAfter)) pause = *asked;
      } else if (status == 401 || status == 403) {
        return Error::friendly(service +
                               " didn't accept the key or sign-in. Open Settings, check the " +
                               service + " details and press Test.");
      } else if (status == 404) {
        return Error::friendly(service +
                               " said the page wasn't found (code 404). The service may have "
                               "changed; please tell whoever set this up.");
      } else if (status < 400 && reply.truncated) {
        return Error::friendly(service + " sent back a reply too large for this app (over " +
                               std::to_string(kMaxReplyBytes >> 20) +
                               " MiB). Pick fewer days and try again.");
      } else if (status < 400) {
        // Bad UTF-8 in one text does not make the whole reply unreadable:
        // the reader repairs it.
        std::optional<JsonReply> value = JsonReply::read(std::move(reply.body));
        if (!value) {
          return Error::friendly(service + " sent back something this app couldn't read.");
        }
        return std::move(*value);
      } else {
        std::string detail = apiErrorText(reply.body);
        if (detail.empty()) detail = "code " + std::to_string(status);
        return Error::friendly(service + " returned an error: " + detail);
      }
    }
    if (watch.progress)
      watch.progress(retryLine(service, got.failure != HttpFailure::kNone, pause, attempt + 1));
    if (Error err = clock_.sleep(ctx, pause)) {
      // A deadline that ends the wait for a retry is best told by what the
      // call was waiting out; Stop is told as it is.
      return err.is(Error::Kind::kDeadline) ? last : err;
    }
  }
  return last;
}

}  // namespace murmuro
