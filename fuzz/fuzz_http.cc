// Fuzzes the HTTP request path: the server with the real routes, on a
// loopback socket, started once per process. Each input is sent on a fresh
// connection, either whole or split across several writes (the first byte
// picks the split), then the client half-closes and reads every reply.
// Whatever was sent, a reply must open with a well-formed status line,
// and the server must end the connection once the client has.
//
// The session token is random and compared in constant time, so the fuzzer
// stays in front of the guard: the API calls behind it (quit, dialogs,
// exports) never run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/random.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/routes.h"
#include "shell/server.h"

using namespace murmuro;

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "http check failed: %s\n", what);
  abort();
}

int startServer() {
  static int port = [] {
    const std::filesystem::path settingsFile =
        std::filesystem::temp_directory_path() /
        ("murmuro-fuzz-http-" + std::to_string(getpid()) + ".json");
    Result<std::string> secret = randomBytes(24);
    if (!secret.ok()) fail("no random bytes");
    std::string token;
    for (unsigned char c : *secret)
      token += "0123456789abcdef"[c >> 4], token += "0123456789abcdef"[c & 15];
    static App app(token, loadSettings(settingsFile), realClock());
    Result<std::unique_ptr<Server>> server = Server::listen(0);
    if (!server.ok()) fail("cannot listen");
    static std::unique_ptr<Server> s = std::move(*server);
    app.port = s->port();
    std::thread([] {
      s->serve(hostCheck(routes(app)),
               {.header = std::chrono::seconds(5), .write = std::chrono::seconds(5)});
    }).detach();
    return app.port;
  }();
  return port;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early, e.g. after a 400
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The first reply on the connection starts with "HTTP/1.x NNN " (a 1.0
// request gets a 1.0 reply).
void checkReplies(std::string_view got) {
  if (got.empty()) return;  // closed without a reply: allowed for garbage
  if (got.size() < 13 || (got.substr(0, 9) != "HTTP/1.1 " && got.substr(0, 9) != "HTTP/1.0 ")) {
    fprintf(stderr, "reply: %.*s\n", static_cast<int>(std::min<size_t>(got.size(), 200)),
            got.data());
    fail("reply has no status line");
  }
  for (size_t i = 9; i < 12; ++i)
    if (got[i] < '0' || got[i] > '9') fail("status code is not three digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int port = startServer();
  const uint8_t split = data[0];
  std::string_view request(reinterpret_cast<const char*>(data) + 1, size - 1);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  if (split == 0 || request.size() < 2) {
    sendAll(fd, request);
  } else {
    // A few pieces, the first cut anywhere, with a pause after each so that
    // the server reads them apart.
    const size_t pieces = 2 + split % 3;
    const size_t step = std::max<size_t>(1, request.size() / pieces);
    size_t at = 0;
    for (size_t len = 1 + split % request.size(); at < request.size(); len = step) {
      sendAll(fd, request.substr(at, len));
      at += len;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  shutdown(fd, SHUT_WR);

  std::string got;
  char buf[16384];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fd);
  checkReplies(got);
  return 0;
}
