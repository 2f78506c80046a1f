#include "base/process.h"

#include <thread>
#include <utility>

namespace murmuro {

Result<std::optional<Process>> startWatched(const Command& cmd, std::chrono::milliseconds grace) {
  Result<Process> child = Process::start(cmd);
  if (!child.ok()) return child.error();
  auto end = std::chrono::steady_clock::now() + grace;
  while (child->running()) {
    if (std::chrono::steady_clock::now() >= end) return std::optional<Process>(std::move(*child));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int code = child->wait();
  if (code != 0)
    return Error::other(cmd.program + " ended at once (exit code " + std::to_string(code) + ")");
  return std::optional<Process>();
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += arg;
      continue;
    }
    // Inside quotes, backslashes are literal except before a quote, where
    // 2n backslashes stand for n; so double the ones before a quote (or the
    // closing quote) and escape the quote itself.
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        line.append(backslashes * 2 + 1, '\\');
      } else {
        line.append(backslashes, '\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace murmuro
