#include "shell/server.h"

#include <atomic>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/log.h"
#include "base/mutex.h"
#include "shell/listener_options.h"

namespace murmuro {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Runs one asynchronous operation on `ioc` to its end and returns its
// result. Each connection has an io_context of its own, so this reads like
// blocking code while the stream's time-out still applies.
template <class Start>
beast::error_code runOp(asio::io_context& ioc, Start start) {
  beast::error_code result = asio::error::would_block;
  start([&result](beast::error_code ec, std::size_t) { result = ec; });
  ioc.restart();
  ioc.run();
  return result;
}

constexpr int kSendBufferBytes = 256 * 1024;

// A response body of pieces that are sent one after another from where
// they lie, gathered into as few writes as the system allows.
struct PiecesBody {
  using value_type = std::vector<asio::const_buffer>;
  static std::uint64_t size(const value_type& body) { return asio::buffer_size(body); }

  class writer {
   public:
    using const_buffers_type = value_type;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      return {{body_, false}};
    }

   private:
    const value_type& body_;
  };
};

bool isHTTPError(const beast::error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class Connection;

}  // namespace

std::shared_ptr<const SharedBody> wholeBody(std::string text) {
  auto body = std::make_shared<SharedBody>();
  body->texts.push_back(std::move(text));
  body->pieces.push_back(body->texts.back());
  return body;
}

struct Server::Impl {
  asio::io_context acceptIoc;
  tcp::acceptor acceptor{acceptIoc};
  Context ctx = Context::background().withCancel();  // ends at close()

  Mutex mu;
  CondVar slotFree;
  bool closed GUARDED_BY(mu) = false;
  std::unordered_set<Connection*> open GUARDED_BY(mu);
};

namespace {

class Connection : public HttpRequest {
 public:
  Connection(const Context& ctx, const Server::Timeouts& timeouts)
      : ctx_(ctx), timeouts_(timeouts) {}

  beast::tcp_stream& stream() { return stream_; }

  // Ends the connection from another thread. On POSIX a shutdown of the
  // socket makes the pending or next read or write fail at once. Under
  // Winsock a shutdown need not end a pending overlapped read or write (Wine
  // leaves both waiting, and a write even after the socket is closed, so a
  // reply to a client that never reads kept its slot); cancelling the
  // socket's I/O ends them everywhere. Cancel and close run on the
  // connection's own io_context, where every operation on the socket runs.
  // Called under the server's mutex while this connection is listed as
  // open, so neither the socket nor the io_context is gone meanwhile (a
  // close still queued when the connection ends is dropped unrun).
  void abort() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    asio::post(ioc_, [this] {
      beast::error_code e;
      stream_.socket().cancel(e);
      stream_.socket().close(e);
    });
  }

  // While the connection waits for the first byte of a request, or for its
  // client to take a reply, when it began to wait; the server may then drop
  // it to make room, at no cost to anyone who is still there. Zero while it
  // is busy.
  std::chrono::steady_clock::rep idleSince() const { return idleSince_; }

  void serve(const HttpHandler& handler) {
    for (bool first = true;; first = false) {
      // A new connection has the header time-out to send its request; a
      // kept-alive one may wait for its next request as long as it likes.
      if (buffer_.size() == 0) {
        idleSince_ = std::chrono::steady_clock::now().time_since_epoch().count();
        if (first) {
          stream_.expires_after(timeouts_.header);
        } else {
          stream_.expires_never();
        }
        beast::error_code ec = runOp(ioc_, [&](auto done) {
          stream_.async_read_some(buffer_.prepare(4096),
                                  [this, done](beast::error_code e, std::size_t n) mutable {
                                    buffer_.commit(n);
                                    done(e, n);
                                  });
        });
        idleSince_ = 0;
        if (ec) return;
      }
      parser_.emplace();
      parser_->header_limit(Server::kMaxHeaderBytes);
      // The handler sets the body's limit when it reads the body.
      parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
      bodyFailed_ = false;
      stream_.expires_after(timeouts_.header);
      beast::error_code ec = runOp(
          ioc_, [&](auto done) { http::async_read_header(stream_, buffer_, *parser_, done); });
      stream_.expires_never();
      if (ec) {
        if (ec == http::error::header_limit) {
          reply(431, "431 Request Header Fields Too Large\n");
        } else if (isHTTPError(ec)) {
          reply(400, "400 Bad Request\n");
        }
        return;
      }
      if (!framedOnce()) {
        reply(400, "400 Bad Request\n");
        return;
      }
      HttpResponse res;
      try {
        res = handler(*this);
      } catch (const std::exception& e) {
        stopWatching();
        logLine(std::string("http: request handler failed: ") + e.what());
        return;
      }
      stopWatching();
      // A body left unread (or cut off) would be read as the next request.
      bool keepAlive =
          parser_->get().keep_alive() && parser_->is_done() && !bodyFailed_ && !clientGone_;
      if (!write(res, keepAlive)) return;
      if (!keepAlive) {
        lingeringClose();
        return;
      }
    }
  }

  // HttpRequest
  std::string_view method() const override {
    auto m = parser_->get().method_string();
    return std::string_view(m.data(), m.size());
  }
  std::string_view target() const override {
    auto t = parser_->get().target();
    return std::string_view(t.data(), t.size());
  }
  std::string header(std::string_view name) const override {
    auto it = parser_->get().find(beast::string_view(name.data(), name.size()));
    if (it == parser_->get().end()) return std::string();
    return std::string(it->value());
  }
  Result<std::string> readBody(std::size_t limit) override {
    if (!parser_->is_done()) {
      // The parser checks a declared length only while it reads the header,
      // so a length over the limit is refused here, before any body is read;
      // a chunked body is held to the limit as it arrives.
      if (auto declared = parser_->content_length(); declared && *declared > limit) {
        bodyFailed_ = true;
        return Error::other("reading the request body: body limit exceeded");
      }
      parser_->body_limit(limit);
      beast::error_code ec =
          runOp(ioc_, [&](auto done) { http::async_read(stream_, buffer_, *parser_, done); });
      if (ec) {
        bodyFailed_ = true;
        return Error::other("reading the request body: " + ec.message());
      }
    }
    return std::move(parser_->get().body());
  }
  Context context() override {
    if (!request_) startWatching();
    return *request_;
  }

 private:
  bool write(const HttpResponse& r, bool keepAlive) {
    bool known = parser_ && parser_->is_header_done();
    // The body is sent from where it lies: the response only points at it.
    PiecesBody::value_type body;
    if (r.sharedBody) {
      body.reserve(r.sharedBody->pieces.size());
      for (std::string_view piece : r.sharedBody->pieces)
        body.emplace_back(piece.data(), piece.size());
    } else {
      body.emplace_back(r.body.data(), r.body.size());
    }
    http::response<PiecesBody> res{static_cast<http::status>(r.status),
                                   known ? parser_->get().version() : 11};
    for (const auto& [name, value] : r.headers) res.set(name, value);
    res.keep_alive(keepAlive);
    if (known && parser_->get().method() == http::verb::head) {
      res.content_length(PiecesBody::size(body));  // the length a GET would get, and no body
    } else {
      res.body() = std::move(body);
      res.prepare_payload();
    }
    // A client that never reads its reply blocks the write: bound it, and
    // count the connection as idle meanwhile, so that when all slots are
    // taken such a connection is the one dropped.
    stream_.expires_after(timeouts_.write);
    idleSince_ = std::chrono::steady_clock::now().time_since_epoch().count();
    beast::error_code ec = runOp(ioc_, [&](auto done) { http::async_write(stream_, res, done); });
    idleSince_ = 0;
    stream_.expires_never();
    return !ec;
  }

  // HTTP/1.1 wants 400 for a request whose framing or host is ambiguous: a
  // transfer coding that does not end in chunked (its body's end is
  // unknown, and reading none would take the body for the next request),
  // and more than one Host.
  bool framedOnce() const {
    const auto& h = parser_->get();
    if (h.count(http::field::transfer_encoding) > 0 && !parser_->chunked()) return false;
    return h.count(http::field::host) <= 1;
  }

  // While the handler runs, a read on a thread of its own notices the
  // client leaving and ends the request's context. Bytes that arrive meanwhile
  // (a pipelined request) stay in the buffer and end the watch.
  void startWatching() {
    request_ = ctx_.withCancel();
    if (!parser_->is_done()) return;  // unread body bytes would look like news
    watcher_ = std::thread([this, request = *request_] {
      beast::error_code ec = runOp(ioc_, [&](auto done) {
        stream_.async_read_some(buffer_.prepare(4096),
                                [this, done](beast::error_code e, std::size_t n) mutable {
                                  buffer_.commit(n);
                                  done(e, n);
                                });
      });
      if (ec && ec != asio::error::operation_aborted) {
        clientGone_ = true;
        request.cancel();
      }
    });
  }

  void stopWatching() {
    if (watcher_.joinable()) {
      asio::post(ioc_, [this] {
        beast::error_code ignored;
        stream_.socket().cancel(ignored);
      });
      watcher_.join();
      // If the read had already ended, the cancel is still queued: run it now,
      // while no operation is pending, so that it cannot hit the next one.
      ioc_.restart();
      ioc_.poll();
    }
    request_.reset();
  }

  // A reply of the server's own for a request it could not read.
  void reply(int status, const char* text) {
    HttpResponse r{status, {{"Content-Type", "text/plain; charset=utf-8"}}, text};
    if (write(r, false)) lingeringClose();
  }

  // Closing a socket with unread bytes makes the system reset the
  // connection, and the client may lose the reply it has not read yet (say,
  // while still sending a body over the limit). So stop sending, then read
  // and drop what still comes, for a short while.
  void lingeringClose() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    char sink[16384];
    for (;;) {
      beast::error_code ec =
          runOp(ioc_, [&](auto done) { stream_.async_read_some(asio::buffer(sink), done); });
      if (ec) return;
    }
  }

  Context ctx_;
  const Server::Timeouts timeouts_;
  asio::io_context ioc_{1};
  beast::tcp_stream stream_{ioc_};
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool bodyFailed_ = false;
  std::atomic<std::chrono::steady_clock::rep> idleSince_{0};
  // The current request's context and its watch; see startWatching().
  std::optional<Context> request_;
  std::thread watcher_;
  bool clientGone_ = false;  // written by the watcher, read after joining it
};

}  // namespace

Server::Server(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() { close(); }

Result<std::unique_ptr<Server>> Server::listen(int port) {
  std::string where = "listen tcp 127.0.0.1:" + std::to_string(port) + ": ";
  if (port < 0 || port > 65535) return Error::other(where + "invalid port");
  auto impl = std::make_shared<Impl>();
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  beast::error_code ec;
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) setListenerOptions(impl->acceptor, ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error::other(where + ec.message());
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void Server::serve(HttpHandler handler, Timeouts timeouts) {
  auto shared = std::make_shared<const HttpHandler>(std::move(handler));
  std::shared_ptr<Impl> keep = impl_;
  Impl& s = *impl_;
  struct CloseListener {
    Impl& s;
    ~CloseListener() {
      beast::error_code ignored;
      s.acceptor.close(ignored);
    }
  } closeOnReturn{s};
  for (;;) {
    {
      MutexLock lock(s.mu);
      while (!s.closed && s.open.size() >= kMaxConnections) {
        // Full: make room by dropping the connection that has waited longest
        // for a request or for its client to read (the newest may simply not
        // have been read yet).
        // Clients reconnect for their next request; one that is sending its
        // request keeps its slot, for at most the header time-out.
        Connection* longest = nullptr;
        for (Connection* c : s.open) {
          auto since = c->idleSince();
          if (since != 0 && (longest == nullptr || since < longest->idleSince())) longest = c;
        }
        if (longest != nullptr) longest->abort();
        s.slotFree.waitUntil(s.mu,
                             std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
      }
      if (s.closed) return;
    }
    auto conn = std::make_unique<Connection>(s.ctx, timeouts);
    beast::error_code ec = runOp(s.acceptIoc, [&](auto done) {
      s.acceptor.async_accept(conn->stream().socket(),
                              [done](beast::error_code e) mutable { done(e, 0); });
    });
    if (ec) {
      if (ec == asio::error::operation_aborted || !s.acceptor.is_open()) return;
      logLine("http: accept error: " + ec.message());
      // Out of file descriptors and the like: give the system a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // Replies go out on loopback at once to a client that reads; the cap
    // bounds what a client that never reads holds in the kernel (the system
    // would grow the buffer to megabytes).
    conn->stream().socket().set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ec);
    MutexLock lock(s.mu);
    if (s.closed) return;
    Connection* raw = conn.get();
    s.open.insert(raw);
    try {
      std::thread([keep, raw, shared] {
        Impl& s = *keep;
        std::unique_ptr<Connection> owned(raw);
        owned->serve(*shared);
        MutexLock lock(s.mu);
        s.open.erase(raw);
        s.slotFree.notifyOne();
        // The socket closes as `owned` goes, after leaving the open set.
      }).detach();
      conn.release();
    } catch (const std::system_error& e) {
      s.open.erase(raw);
      logLine(std::string("http: no thread for a connection: ") + e.what());
    }
  }
}

void Server::close() {
  Impl& s = *impl_;
  {
    MutexLock lock(s.mu);
    if (s.closed) return;
    s.closed = true;
    for (Connection* c : s.open) c->abort();
  }
  s.slotFree.notifyAll();
  s.ctx.cancel();
  asio::post(s.acceptIoc, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
  });
}

}  // namespace murmuro
