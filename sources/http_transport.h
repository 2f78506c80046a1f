// HttpTransport: one HTTP GET, the only thing the service client needs of
// the network.
//
// One implementation per platform (libcurl on Linux, WinHTTP on Windows),
// chosen at build time. Both use the system's certificate store, follow
// redirects, bound the whole exchange (connecting, sending and reading the
// reply) by one time-out, keep at most kMaxReplyBytes of a body, and end a
// request in flight as soon as its context ends. Plain http:// works too.
// Proxies: WinHTTP takes the system's; libcurl the environment's
// (http_proxy, https_proxy, ALL_PROXY, no_proxy). Loopback addresses never
// go through a proxy.
//
// A transport holds no state between requests; get() may be called from
// several threads at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace murmuro {

// Bodies beyond this many bytes are cut here: the rest is not read.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ServiceReply {
  int status = 0;
  std::string retryAfter;  // the "Retry-After" header of the final reply, or empty
  std::string body;        // at most kMaxReplyBytes
  bool truncated = false;  // the body went on past kMaxReplyBytes and was cut there
};

// Why a request got no reply.
enum class HttpFailure {
  kNone,         // a reply arrived
  kBadRequest,   // the request could not be built (an address that does not parse)
  kUnreachable,  // no service at all: name not found, connection refused, no route
  kNetwork,      // TLS, time-out, a connection that broke, a reply that isn't HTTP
                 // (HTTP/0.9, no status line), a redirect to another scheme
  kOther,        // anything else the HTTP layer reports
};

struct HttpResult {
  HttpFailure failure = HttpFailure::kNone;
  ServiceReply response;  // meaningful when failure is kNone
  Error err;              // the HTTP layer's own text otherwise
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // GETs `url` with exactly `headers` (beside those HTTP itself needs, such
  // as Host). Once `ctx` has ended the result is a failure whose cause the
  // caller should take from ctx.err().
  virtual HttpResult get(const Context& ctx, const std::string& url, const Headers& headers) = 0;
};

// The platform's transport, with `timeout` for the whole of each request.
std::unique_ptr<HttpTransport> newHttpTransport(
    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace murmuro
