// Server: the loopback HTTP/1.1 server that carries the page and its API.
//
// Each connection is served on a thread of its own, because some handlers
// block for a long time (a folder dialog, a service test). At most
// kMaxConnections connections are served at once. When all slots are taken,
// a connection that is waiting for its next request, or for its client to
// read a reply, is dropped to make room (its client simply reconnects); if
// none is waiting, new connections wait in the listener's backlog. A new
// connection must send its request's header lines within the header
// time-out, and so must a kept-alive one once its next request has begun; a
// reply must be taken whole within the write time-out, else its connection
// is dropped; nothing else is timed (bodies and idle keep-alive connections
// may take as long as they like). Bytes that are not
// HTTP, a transfer coding that does not end in chunked and a second Host
// header get "400 Bad Request", headers over kMaxHeaderBytes get 431, and
// the connection is closed.
//
// The handler reads the body itself, through HttpRequest::readBody, with the
// limit it chooses; a body it leaves unread closes the connection after the
// reply.
//
// Thread-safe: close() may be called from any thread while serve() runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace murmuro {

// One request as a handler sees it. Used only on its connection's thread.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual std::string_view method() const = 0;
  // The request target as sent: a path with an optional query, or an
  // absolute address ("http://host/path").
  virtual std::string_view target() const = 0;
  // A header's value (names match regardless of case); empty when missing.
  virtual std::string header(std::string_view name) const = 0;
  // Reads the whole body, failing once it grows past `limit` bytes or the
  // connection ends early. A failed read closes the connection after the
  // reply. Call at most once.
  virtual Result<std::string> readBody(std::size_t limit) = 0;
  // The request's context: it ends when the client goes away (closes or
  // half-closes its connection) or the server closes. Ask for it after
  // reading the body, not before.
  virtual Context context() = 0;
};

// A body made once and sent to many requests: its pieces one after
// another, each a part of one of its texts or of what `kept` holds, so that
// a long body need be neither joined nor copied, and many pieces (and many
// bodies) may share one text.
struct SharedBody {
  std::vector<std::string> texts;
  std::vector<std::string_view> pieces;
  std::shared_ptr<const void> kept;  // owns texts of other pieces, when they are not the body's own
};

// A shared body of one text.
std::shared_ptr<const SharedBody> wholeBody(std::string text);

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, sent instead of body, from where its pieces lie.
  std::shared_ptr<const SharedBody> sharedBody = nullptr;
};

using HttpHandler = std::function<HttpResponse(HttpRequest&)>;

class Server {
 public:
  static constexpr std::size_t kMaxConnections = 256;
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

  // Opens a listener on 127.0.0.1:`port` (0 picks a free port). The error
  // carries the system's text, e.g. "Address already in use".
  static Result<std::unique_ptr<Server>> listen(int port);

  // Closes the server. The thread that runs serve() must have returned.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The port actually bound.
  int port() const;

  // How long a client may take to send its request's header lines, and to
  // take a whole reply.
  struct Timeouts {
    std::chrono::steady_clock::duration header;
    std::chrono::steady_clock::duration write;
  };

  // Accepts and serves connections until close(); returns then, closing the
  // listener. Call once.
  // Accept failures are logged and serving goes on.
  void serve(HttpHandler handler, Timeouts timeouts);

  // Closes the listener and every open connection at once, without waiting
  // for requests in flight. Calling it again does nothing.
  void close();

  struct Impl;

 private:
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;  // shared with the connection threads
};

}  // namespace murmuro
