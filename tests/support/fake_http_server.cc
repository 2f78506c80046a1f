/*
 * Serves scripted replies over blocking Boost.Asio sockets: one thread accepts, and each
 * connection gets a thread that reads one request, records it, picks a reply and writes it. These
 * threads and the test share the queue, handler, record and stop flag in Impl under one mutex, and
 * one condition variable announces both new requests and shutdown. The destructor joins every
 * thread, so a client that keeps its connection open holds it up.
 */
#include "tests/support/fake_http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/ascii.h"

namespace murmuro::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// Decodes form text, so "a%2Fb+c" gives "a/b c". A percent sign without two hex digits after it
// stays as it is.
std::string decodeForm(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() &&
               std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

const char* reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

// Names are decoded before they are compared. A pair without "=" gives an empty value, the same as
// an absent name. The loop ends because the last pair sets start to one past the query's size.
std::string SeenRequest::param(const std::string& name) const {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    std::size_t eq = pair.find('=');
    if (decodeForm(pair.substr(0, eq)) == name) {
      return eq == std::string::npos ? std::string() : decodeForm(pair.substr(eq + 1));
    }
    start = end + 1;
  }
  return std::string();
}

FakeReply FakeReply::json(std::string body, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

struct FakeHttpServer::Impl {
  // Never run: each call on its sockets is blocking.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Set before the accept thread starts and not changed after, so it is read without the lock.
  int port = 0;

  // State below is guarded by mu.
  std::mutex mu;
  std::condition_variable changed;
  bool stopping = false;
  Handler handler;
  std::vector<FakeReply> queue;
  std::vector<SeenRequest> seen;
  std::vector<std::thread> connections;

  std::thread acceptThread;

  FakeReply replyFor(const SeenRequest& request) {
    std::unique_lock<std::mutex> lock(mu);
    seen.push_back(request);
    changed.notify_all();
    if (handler) {
      // The handler is copied and called without the lock, so it may call back into the server and
      // does not hold up other connections. It can therefore run on several threads at once.
      Handler h = handler;
      lock.unlock();
      return h(request);
    }
    if (queue.empty()) {
      FakeReply r;
      r.status = 599;
      r.body = "no reply scripted";
      return r;
    }
    FakeReply r = std::move(queue.front());
    queue.erase(queue.begin());
    return r;
  }

  void serve(tcp::socket socket) {
    boost::system::error_code ec;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    http::read(socket, buffer, req, ec);
    if (ec) return;
    SeenRequest seenReq;
    seenReq.method = std::string(req.method_string());
    std::string target(req.target());
    std::size_t q = target.find('?');
    seenReq.path = target.substr(0, q);
    if (q != std::string::npos) seenReq.query = target.substr(q + 1);
    for (const auto& field : req) {
      // With a repeated header the last value wins.
      seenReq.headers[lowerASCII(std::string(field.name_string()))] = std::string(field.value());
    }
    FakeReply reply = replyFor(seenReq);

    if (reply.mode == FakeReply::Mode::kStall) {
      std::unique_lock<std::mutex> lock(mu);
      changed.wait(lock, [&] { return stopping; });
      return;
    }
    std::string head;
    if (reply.mode != FakeReply::Mode::kRaw) {
      head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) + "\r\n";
      for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
      std::size_t sent = reply.body.size();
      // A body of 5 bytes is announced as 20, so the client waits for bytes that never come; the
      // added 10 makes this work for an empty body too.
      std::size_t announced = reply.mode == FakeReply::Mode::kCutBody ? sent * 2 + 10 : sent;
      head += "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
    }
    asio::write(socket, asio::buffer(head), ec);
    if (!ec) asio::write(socket, asio::buffer(reply.body), ec);
    // Ending only the sending side shows the client the end of the reply while the socket can
    // still be read.
    socket.shutdown(tcp::socket::shutdown_send, ec);
    // Let the client read to the end before the socket closes.
    char sink[256];
    while (!ec) socket.read_some(asio::buffer(sink), ec);
  }

  void acceptLoop() {
    while (true) {
      tcp::socket socket(io);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      // Held while the thread is added, so the destructor either sees it in the list or has
      // already stopped the loop.
      std::lock_guard<std::mutex> lock(mu);
      if (stopping) return;
      if (ec) continue;
      connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  // Listening starts before the accept thread, so a client can connect as soon as the constructor
  // returns.
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

// The order matters: the flag is set first, then the accept thread is joined so that no connection
// can be added, then the list is taken. The connection threads are joined without the lock because
// they may still need it to finish.
FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->stopping = true;
    impl_->changed.notify_all();
  }
  // Wake the blocking accept with one last connection of our own.
  {
    boost::system::error_code ec;
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), impl_->port), ec);
  }
  impl_->acceptThread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    connections.swap(impl_->connections);
  }
  for (auto& t : connections) t.join();
}

int FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeHttpServer::push(FakeReply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.push_back(std::move(reply));
}

// Queued replies are dropped, and replies pushed later stay unused while a handler is set.
void FakeHttpServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queue.clear();
  impl_->handler = std::move(handler);
}

std::vector<SeenRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->seen;
}

// There is no timeout: it waits until n requests have come.
void FakeHttpServer::waitForRequests(std::size_t n) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  impl_->changed.wait(lock, [&] { return impl_->seen.size() >= n; });
}

// The port is free only at the moment of return; the system may hand it out again later.
int unusedPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

}  // namespace murmuro::test
