#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <span>
#include <string>

#include "base/files.h"

namespace murmuro {
namespace {

// Flags for every file the program creates: a symbolic link planted at its
// place is refused, never followed to truncate its target.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;

// Writes the pieces one after another, as many in one call as the system
// takes, going on where a short write stopped.
Error writeGathered(int fd, const std::filesystem::path& path,
                    std::span<const std::string_view> pieces) {
  std::vector<iovec> rest;
  for (std::string_view p : pieces) {
    // Empty pieces are left out, so each entry has bytes to write and a result of 0 cannot be
    // mistaken for success. The const_cast is needed because iovec has no const form; writev only
    // reads the bytes.
    if (!p.empty()) rest.push_back(iovec{const_cast<char*>(p.data()), p.size()});
  }
  for (std::size_t first = 0; first < rest.size();) {
    // writev refuses more than IOV_MAX entries in one call, so longer lists take several rounds.
    const int count = static_cast<int>(std::min<std::size_t>(rest.size() - first, IOV_MAX));
    ssize_t n = ::writev(fd, &rest[first], count);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno; without a value here the error text would name some earlier
    // failure.
    if (n == 0) errno = EIO;
    if (n <= 0) return lastSystemError("write " + path.string());
    auto done = static_cast<std::size_t>(n);
    // Passes over the entries written whole, then moves the start of the one cut short. With
    // lengths 5 and 8 and n = 7, `first` moves to the second entry, `done` is 2 and 6 bytes
    // remain.
    for (; first < rest.size() && done >= rest[first].iov_len; ++first) done -= rest[first].iov_len;
    if (done > 0) {
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + done;
      rest[first].iov_len -= done;
    }
  }
  return Error();
}

// Creates the file exclusively and writes the pieces, then sets them on
// their way to disk when asked; removes the file again when that fails.
Error createAndWrite(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                     bool startWriteback) {
  // With O_EXCL an existing name fails right here, so the unlink below is reached only after this
  // call has created a file. The umask narrows the 0666.
  int fd = ::open(path.c_str(), kCreateFlags | O_EXCL, 0666);
  if (fd < 0) return lastSystemError("open " + path.string());
  Error err = writeGathered(fd, path, pieces);
  // A hint, on the descriptor at hand: syncFile reports whatever fails.
  if (err.ok() && startWriteback) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  // close runs after a failed write too, but its own error counts only when nothing failed before,
  // so the first cause is reported.
  if (::close(fd) != 0 && err.ok()) err = lastSystemError("close " + path.string());
  if (!err.ok()) ::unlink(path.c_str());
  return err;
}

// Forces the file open as `fd` to disk, unless a test's stand-in fails it.
Error syncDescriptor(int fd, const std::filesystem::path& path) {
  if (Error err = injectedSyncFault(path)) return err;
  if (::fsync(fd) != 0) return lastSystemError("fsync " + path.string());
  return Error();
}

// Writes, flushes to disk and closes.
Error writeSyncAndClose(int fd, const std::filesystem::path& path,
                        std::span<const std::string_view> pieces) {
  Error err = writeGathered(fd, path, pieces);
  if (err.ok()) err = syncDescriptor(fd, path);
  if (::close(fd) != 0 && err.ok()) err = lastSystemError("close " + path.string());
  return err;
}

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kFile;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISLNK(mode)) return FileType::kLink;
  return FileType::kOther;
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a file stands where a folder is needed, as in "a.txt/b", so nothing can
    // exist at the path.
    if (errno == ENOENT || errno == ENOTDIR) return FileStatus{};
    return lastSystemError("stat " + path.string());
  }
  return FileStatus{typeOf(st.st_mode), static_cast<std::uintmax_t>(st.st_size),
                    std::chrono::system_clock::time_point(
                        std::chrono::seconds(st.st_mtim.tv_sec) +
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::nanoseconds(st.st_mtim.tv_nsec)))};
}

bool isFolder(const std::filesystem::path& path) {
  struct stat st;
  // stat follows links, unlike the lstat of fileStatus; a link to nothing makes the call fail and
  // gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::string> readFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  // Non-blocking, so that a FIFO at this place cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastSystemError("open " + path.string());
  std::string text;
  Error err;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    err = lastSystemError("stat " + path.string());
  } else if (!S_ISREG(st.st_mode)) {
    err = Error::other("not a regular file: " + path.string());
  } else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    err = Error::other("too large: " + path.string());
  }
  // Read at once into its whole size, rather than grown by doubling, which
  // holds half as much again while each copy is made.
  if (err.ok()) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (err.ok()) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = lastSystemError("read " + path.string());
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > maxBytes) err = Error::other("too large: " + path.string());
  }
  ::close(fd);
  if (!err.ok()) return err;
  return text;
}

Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return lastSystemError("rename " + from.string() + " " + to.string());
  return Error();
}

Result<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS)
    return lastSystemError("rename " + from.string() + " " + to.string());
  // A file system without the flag: a new link fails where a name exists.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    return lastSystemError("link " + from.string() + " " + to.string());
  }
  if (::unlink(from.c_str()) != 0) return lastSystemError("unlink " + from.string());
  return true;
}

Error syncFolder(const std::filesystem::path& folder) {
  // parent_path() of a bare file name is empty, and replaceFile passes it on as it is.
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastSystemError("open " + dir.string());
  Error err;
  // Some file systems cannot sync a folder (EINVAL); the name is then as
  // durable as they make it.
  if (::fsync(fd) != 0 && errno != EINVAL) err = lastSystemError("fsync " + dir.string());
  ::close(fd);
  return err;
}

Error lastSystemError(std::string_view what) {
  const int code = errno;
  std::string text = std::string(what) + ": " + std::strerror(code);
  if (code == ENOSPC || code == EDQUOT) return Error::diskFull(std::move(text));
  if (code == EACCES || code == EPERM || code == EROFS) return Error::noPermission(std::move(text));
  return Error::other(std::move(text));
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
  if (!isFolder(dir)) return Error::other("mkdir " + dir.string() + ": not a directory");
  return Error();
}

Error makePrivateFolder(const std::filesystem::path& dir) {
  // An empty `dir` counts as done; stat would fail on it.
  if (Error err = makeFolders(dir); !err.ok() || dir.empty()) return err;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return lastSystemError("stat " + dir.string());
  // 077 selects the bits of group and others: 0755 leaves 055 and leads to chmod, 0700 leaves 0.
  // Another user's folder is accepted unchanged.
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return lastSystemError("chmod " + dir.string());
  }
  return Error();
}

std::FILE* openForWriting(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO at this place cannot hold the open; then
  // ftruncate refuses anything but a regular file (a FIFO with a reader, a
  // device).
  int fd = ::open(path.c_str(), kCreateFlags | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  // fchmod is needed for a file that already existed, since the mode given to open applies only to
  // a new one. F_SETFL with 0 then clears O_NONBLOCK, so later writes block as usual.
  bool ok = ::ftruncate(fd, 0) == 0 && ::fchmod(fd, 0600) == 0 && ::fcntl(fd, F_SETFL, 0) == 0;
  std::FILE* f = ok ? ::fdopen(fd, "w") : nullptr;
  // fdopen takes over the descriptor only when it succeeds; otherwise it is still ours to close.
  if (f == nullptr) ::close(fd);
  return f;
}

Error writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  return createAndWrite(path, {&bytes, 1}, /*startWriteback=*/false);
}

Error writePiecesToNewFile(const std::filesystem::path& path, const FilePieces& pieces) {
  // The views point into `pieces`, so the bytes are not copied.
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  return createAndWrite(path, views, /*startWriteback=*/true);
}

Error syncFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return lastSystemError("open " + path.string());
  Error err = syncDescriptor(fd, path);
  ::close(fd);
  return err;
}

Error replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  return replaceFile(path, {&bytes, 1});
}

Error replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  Result<std::filesystem::path> temporary = temporaryPathFor(path);
  if (!temporary.ok()) return temporary.error();
  const std::filesystem::path& tmp = *temporary;
  int fd = ::open(tmp.c_str(), kCreateFlags | O_EXCL, 0600);
  if (fd < 0) return lastSystemError("open " + tmp.string());
  Error err = writeSyncAndClose(fd, tmp, pieces);
  if (err.ok()) err = renameFile(tmp, path);
  if (!err.ok()) {
    ::unlink(tmp.c_str());
    return err;
  }
  return syncFolder(path.parent_path());
}

// Strictly less, because PATH_MAX counts the closing zero byte: a limit of 4096 allows 4095 bytes
// of text.
bool fitsPathLimit(std::string_view utf8) { return utf8.size() < PATH_MAX; }

std::string unusableFolderName(std::string_view) { return ""; }

std::vector<std::string> namesInFolder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The forms that take `ec` report a failure there instead of throwing. An error midway ends the
  // loop, and the names found so far are returned.
  for (std::filesystem::directory_iterator it(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

bool removeFile(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::filesystem::path systemPath(const std::filesystem::path& path) { return path; }

}  // namespace murmuro
