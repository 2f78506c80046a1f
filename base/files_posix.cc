#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/files.h"

namespace murmuro {
namespace {

Error writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error::Other(std::strerror(n < 0 ? errno : EIO));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error();
}

// Writes and closes; the error names the path the way the system's tools do.
Error writeAndClose(int fd, const std::filesystem::path& path, std::string_view bytes) {
  Error err = writeAll(fd, bytes);
  if (::close(fd) != 0 && err.ok()) err = Error::Other(std::strerror(errno));
  if (!err.ok()) return Error::Other("write " + path.string() + ": " + err.text());
  return Error();
}

}  // namespace

Error lastSystemError(std::string_view what) {
  return Error::Other(std::string(what) + ": " + std::strerror(errno));
}

Error makeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return Error();
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return lastSystemError("mkdir " + partial.string());
    }
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return lastSystemError("stat " + dir.string());
  if (!S_ISDIR(st.st_mode)) return Error::Other("mkdir " + dir.string() + ": not a directory");
  return Error();
}

std::FILE* openForWriting(const std::filesystem::path& path, bool ownerOnly) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) ::close(fd);
  return f;
}

Error writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return lastSystemError("open " + path.string());
  Error err = writeAndClose(fd, path, bytes);
  if (!err.ok()) ::unlink(path.c_str());
  return err;
}

Error replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemError("open " + tmp.string());
  // A stray ".tmp" left by an earlier run keeps its own bits when reopened;
  // the file that replaces `path` must be owner-only whatever they were.
  if (::fchmod(fd, 0600) != 0) {
    Error err = lastSystemError("chmod " + tmp.string());
    ::close(fd);
    return err;
  }
  if (Error err = writeAndClose(fd, tmp, bytes); !err.ok()) return err;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return lastSystemError("rename " + tmp.string() + " " + path.string());
  }
  return Error();
}

}  // namespace murmuro
