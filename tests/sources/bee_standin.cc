// A stand-in for Bee's command-line helper, installed as "bee" in a folder
// that the tests put first on PATH. What it does is set by environment
// variables, so that one binary plays every case:
//   BEE_STANDIN_LOG      file to which each run appends its arguments, one
//                        line per run, and "pid N"
//   BEE_STANDIN_OUTPUT   text written to standard output
//   BEE_STANDIN_STDERR   text written to standard error
//   BEE_STANDIN_FLOOD    that many bytes of binary output without line ends
//   BEE_STANDIN_EXIT     exit status (default 0)
//   BEE_STANDIN_HANG     "1": after writing, wait until killed
//   BEE_STANDIN_DELAY_MS proxy: wait this long before listening
//   BEE_STANDIN_SERVE    proxy: "never" to listen nowhere; "garbage" to
//                        answer with text that is not JSON
// As "proxy --port P" it serves a fake Bee API on 127.0.0.1:P: "/v1/me"
// gives a profile, everything else an empty page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void writeAll(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void serve(int port) {
  if (!env("BEE_STANDIN_DELAY_MS").empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(env("BEE_STANDIN_DELAY_MS").c_str())));
  }
  if (env("BEE_STANDIN_SERVE") == "never") hang();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 16) != 0) {
    std::perror("bee stand-in: listen");
    std::exit(3);
  }
  for (;;) {
    int conn = accept(listener, nullptr, nullptr);
    if (conn < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string body = request.rfind("GET /v1/me ", 0) == 0 ? R"({"first_name":"Ada","last_name":"Lovelace"})"
                                                          : R"({"conversations":[],"daily_summaries":[]})";
    if (env("BEE_STANDIN_SERVE") == "garbage") body = "<html>proxy starting</html>";
    writeAll(conn, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body);
    close(conn);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  if (std::string log = env("BEE_STANDIN_LOG"); !log.empty()) {
    if (FILE* f = std::fopen(log.c_str(), "a")) {
      std::fprintf(f, "%s\npid %d\n", line.c_str(), static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  writeAll(1, env("BEE_STANDIN_OUTPUT"));
  writeAll(2, env("BEE_STANDIN_STDERR"));
  if (std::string flood = env("BEE_STANDIN_FLOOD"); !flood.empty()) {
    std::string bytes(static_cast<std::size_t>(std::atol(flood.c_str())), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x80 + i % 0x7F);
    writeAll(1, bytes);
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
