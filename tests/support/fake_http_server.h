// FakeHttpServer: a scripted HTTP/1.1 server on 127.0.0.1 for tests of the
// service client and the adapters, so that they talk to a real socket.
//
// It listens on a port of the loopback interface chosen by the system,
// answers every request on its own thread with the reply that the handler
// gives (by default the next queued reply), closes each connection after
// one reply, and records every request it saw. A reply can also stall (hold
// the connection without answering until the server is destroyed) or break
// off in the middle of its body.
//
// Thread-safe: the test thread may queue replies and read the record while
// requests are being served.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace murmuro::test {

struct SeenRequest {
  std::string method;
  std::string path;                            // the target before "?"
  std::string query;                           // the raw text after "?", or empty
  std::map<std::string, std::string> headers;  // names lower-cased

  // The decoded value of the first query pair named `name`, or empty.
  std::string param(const std::string& name) const;
  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
};

struct FakeReply {
  // kRaw sends `body` alone, as it is: no status line, no headers.
  enum class Mode { kNormal, kStall, kCutBody, kRaw };

  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beside Content-Length
  Mode mode = Mode::kNormal;

  static FakeReply json(std::string body, int status = 200);
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeReply(const SeenRequest&)>;

  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const;
  // "http://127.0.0.1:PORT"
  std::string address() const;

  // Queues replies, given in order to the next requests. With the queue
  // empty, a request gets 599 and the text "no reply scripted".
  void push(FakeReply reply);
  // Replaces the queue with a function of each request.
  void setHandler(Handler handler);

  std::vector<SeenRequest> requests() const;
  // Blocks until at least n requests have arrived.
  void waitForRequests(std::size_t n) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A loopback port on which nothing listens (bound once, then released).
int unusedPort();

}  // namespace murmuro::test
