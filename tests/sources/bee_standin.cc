// A stand-in for Bee's command-line helper, installed as "bee" in a folder
// that the tests put first on PATH. What it does is set by environment
// variables, so that one binary plays every case:
//   BEE_STANDIN_LOG      file to which each run appends its arguments, one
//                        line per run, and "pid N" for itself and for the
//                        child it starts
//   BEE_STANDIN_OUTPUT   text written to standard output
//   BEE_STANDIN_STDERR   text written to standard error
//   BEE_STANDIN_FLOOD    that many bytes of binary output without line ends
//   BEE_STANDIN_EXIT     exit status (default 0)
//   BEE_STANDIN_HANG     "1": after writing, wait until killed
//   BEE_STANDIN_CHILD    "1": first start a child that holds the output
//                        streams and waits until killed (a helper whose
//                        own child outlives it)
//   BEE_STANDIN_DELAY_MS proxy: wait this long before listening
//   BEE_STANDIN_SERVE    proxy: "never" to listen nowhere; "garbage" to
//                        answer with text that is not JSON
// As "proxy --port P" it serves a fake Bee API on 127.0.0.1:P: "/v1/me"
// gives a profile, everything else an empty page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>  // Boost.Asio uses std::exchange without including it

#include <boost/asio.hpp>

#include "tests/sources/bee_standin_process.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void writeAll(std::FILE* to, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), to);
  std::fflush(to);
}

[[noreturn]] void serve(int port) {
  if (!env("BEE_STANDIN_DELAY_MS").empty()) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::atoi(env("BEE_STANDIN_DELAY_MS").c_str())));
  }
  if (env("BEE_STANDIN_SERVE") == "never") hang();
  asio::io_context io;
  tcp::acceptor listener(io);
  boost::system::error_code ec;
  tcp::endpoint where(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
  listener.open(where.protocol(), ec);
  if (!ec) listener.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) listener.bind(where, ec);
  if (!ec) listener.listen(16, ec);
  if (ec) {
    std::fprintf(stderr, "bee stand-in: listen: %s\n", ec.message().c_str());
    std::exit(3);
  }
  for (;;) {
    tcp::socket conn(io);
    if (listener.accept(conn, ec)) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      std::size_t n = conn.read_some(asio::buffer(buf), ec);
      if (ec || n == 0) break;
      request.append(buf, n);
    }
    std::string body = request.rfind("GET /v1/me ", 0) == 0
                           ? R"({"first_name":"Ada","last_name":"Lovelace"})"
                           : R"({"conversations":[],"daily_summaries":[]})";
    if (env("BEE_STANDIN_SERVE") == "garbage") body = "<html>proxy starting</html>";
    asio::write(
        conn,
        asio::buffer("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body),
        ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kLingerWord) == 0) hang();
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const long child = env("BEE_STANDIN_CHILD") == "1" ? startLingeringChild(argv[0]) : 0;
  if (std::string log = env("BEE_STANDIN_LOG"); !log.empty()) {
    if (FILE* f = std::fopen(log.c_str(), "a")) {
      std::fprintf(f, "%s\npid %ld\n", line.c_str(), standinProcessId());
      if (child != 0) std::fprintf(f, "pid %ld\n", child);
      std::fclose(f);
    }
  }
  writeAll(stdout, env("BEE_STANDIN_OUTPUT"));
  writeAll(stderr, env("BEE_STANDIN_STDERR"));
  if (std::string flood = env("BEE_STANDIN_FLOOD"); !flood.empty()) {
    std::string bytes(static_cast<std::size_t>(std::atol(flood.c_str())), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x80 + i % 0x7F);
    writeAll(stdout, bytes);
  }
  int code = std::atoi(env("BEE_STANDIN_EXIT").c_str());
  if (argc >= 2 && std::strcmp(argv[1], "proxy") == 0 && code == 0) {
    int port = 0;
    for (int i = 2; i + 1 < argc; ++i) {
      if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
    }
    if (port == 0) hang();  // the real helper would pick a port of its own
    serve(port);
  }
  if (env("BEE_STANDIN_HANG") == "1") hang();
  return code;
}
