/*
 * Builds each message into one timestamped line, then writes it to the opened file or standard
 * error. One mutex guards the target and the discard switch.
 */
#include "base/log.h"

#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/mutex.h"
#include "base/timestamp.h"

namespace murmuro {
namespace {

Mutex logMu;
std::FILE* logFile GUARDED_BY(logMu) = nullptr;  // standard error when null
bool discarding GUARDED_BY(logMu) = false;

}  // namespace

bool openLog(const std::filesystem::path& path) {
  std::FILE* f = openForWriting(path);
  if (f == nullptr) return false;
  MutexLock lock(logMu);
  // A repeated call closes the earlier file under the lock, so no thread is still writing to it.
  if (logFile != nullptr) std::fclose(logFile);
  logFile = f;
  return true;
}

void discardLog() {
  MutexLock lock(logMu);
  discarding = true;
}

void logLine(std::string_view message) {
  CivilTime c = civilOf(nowLocal());
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", c.year, c.month, c.day,
                c.hour, c.minute, c.second);
  std::string line = prefix;
  line.append(message);
  line += '\n';
  MutexLock lock(logMu);
  if (discarding) return;
  std::FILE* out = logFile != nullptr ? logFile : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  // Flushed per line, so a crash does not lose text left in the buffer.
  std::fflush(out);
}

}  // namespace murmuro
