// File operations whose details differ by platform: permission bits on
// POSIX, UTF-16 paths on Windows. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace murmuro {

// What is at a path, as fileStatus sees it.
enum class FileType { kMissing, kFile, kFolder, kLink, kOther };

struct FileStatus {
  FileType type = FileType::kMissing;
  std::uintmax_t size = 0;  // of a file
  std::chrono::system_clock::time_point modified;
};

// What is at `path` itself: a symbolic link (on Windows any reparse point) is
// kLink, never followed; kMissing when nothing is there. An error when the
// system cannot tell, say for a folder on the way that may not be entered.
// These status calls take paths of any length (on Windows the `\\?\` form),
// which std::filesystem does not there: program code uses them instead.
Result<FileStatus> fileStatus(const std::filesystem::path& path);

// Whether `path` names a folder, or a file, through a link to it (on Windows
// as a reparse point's attributes say).
bool isFolder(const std::filesystem::path& path);
bool isFile(const std::filesystem::path& path);

// The whole of the file at `path`, through a link to it. An error when it is
// missing, not a regular file (a FIFO is refused without blocking on it),
// larger than `maxBytes` or unreadable.
Result<std::string> readFile(const std::filesystem::path& path,
                             std::uintmax_t maxBytes = std::numeric_limits<std::uintmax_t>::max());

// Renames `from` to `to`, replacing a file there.
Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the file `from` to `to` unless something is at `to` already, in
// one step the system checks (Linux: renameat2 with RENAME_NOREPLACE, or a
// hard link then unlink where the file system has no such rename; Windows:
// MoveFileExW without MOVEFILE_REPLACE_EXISTING). True when it moved, false
// when `to` was taken and `from` is left as it was.
Result<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `dir` with any missing parents; new folders are owner-only (0700)
// where the platform has permission bits.
Error makeFolders(const std::filesystem::path& dir);

// makeFolders, then makes `dir` owner-only (0700) if it is this user's and
// others may read or enter it: for the folders of the program's own files.
Error makePrivateFolder(const std::filesystem::path& dir);

// Opens `path` for writing from its start, creating it or truncating it;
// the file is owner-only (0600) where the platform has permission bits, an
// existing one tightened to that. Refuses, without blocking, a symbolic link
// (on Windows any reparse point) and anything that is not a regular file,
// such as a FIFO planted there. Null on failure.
std::FILE* openForWriting(const std::filesystem::path& path);

// Writes `bytes` to a new file at `path`, failing if anything exists there
// already, a symbolic link included (created exclusively, so a file that
// appears meanwhile is never overwritten). The bytes are handed to the
// system but not yet forced to disk: syncFile does that, and syncFolder
// makes the name durable, so that many files can be made durable side by
// side and their folder once. A failed write removes the partial file.
Error writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// A file's bytes as pieces that follow one another, such as a large file's
// parts as they were made, written without ever being joined.
using FilePieces = std::vector<std::string>;

// The bytes of all the pieces.
std::size_t piecesSize(const FilePieces& pieces);

// The pieces joined, for a caller that wants the bytes whole.
std::string joinPieces(const FilePieces& pieces);

// writeNewFile for a file in pieces, handed to the system in gathered
// writes and then set on their way to disk without waiting for them (Linux:
// sync_file_range; Windows has no such call), so that a later syncFile has
// less to wait for. That writeback forces no metadata, unlike syncFile, so
// it leaves the creation of other files free to go on.
Error writePiecesToNewFile(const std::filesystem::path& path, const FilePieces& pieces);

// Forces the bytes written to the file at `path` to disk. Refuses a
// symbolic link (on Windows any reparse point) without following it.
Error syncFile(const std::filesystem::path& path);

// The seam for a disk that fails to sync: while a test's stand-in is set,
// every forcing of a file to disk (syncFile, replaceFile's flush) asks it
// first, and fails with the error it gives for that file's path instead of
// reaching the disk; an empty error lets the sync go on. One at a time for
// the process.
using SyncFault = std::function<Error(const std::filesystem::path&)>;
class ScopedSyncFault {
 public:
  explicit ScopedSyncFault(SyncFault fault);
  ~ScopedSyncFault();
  ScopedSyncFault(const ScopedSyncFault&) = delete;
  ScopedSyncFault& operator=(const ScopedSyncFault&) = delete;
};

// The error the stand-in above gives for `path`, if one is set: for the
// platform files, before each sync.
Error injectedSyncFault(const std::filesystem::path& path);

// Makes the names made in `folder` durable, where the platform asks for it
// (POSIX: fsync of the folder; Windows: nothing to do).
Error syncFolder(const std::filesystem::path& folder);

// Writes `bytes` to a temporary file (owner-only) created exclusively under
// a random name beside `path`, flushes it to disk, then renames it over
// `path`, so a crash or power cut leaves either the old file or the new one.
Error replaceFile(const std::filesystem::path& path, std::string_view bytes);
// replaceFile for bytes in pieces that follow one another, written without
// being joined.
Error replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces);

// A path beside `path` for replaceFile's temporary file: `path` + "." + 12
// random hexadecimal digits + ".tmp".
Result<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path);

// Removes the temporary files that an interrupted replaceFile of `path` (a
// crash, a kill, a power cut) left beside it. Best effort.
void removeLeftoverTemporaries(const std::filesystem::path& path);

// Whether the platform can name a path of this UTF-8 text (PATH_MAX bytes on
// POSIX, 32,767 UTF-16 units on Windows).
bool fitsPathLimit(std::string_view utf8);

// Why the platform could not make a usable folder of `utf8`, as a
// sentence for the user; empty when it can. On Windows a part that is a
// device name (CON, NUL, LPT1, "nul.txt" too) or ends in a dot or a blank
// would become a folder that Explorer can neither open nor delete;
// elsewhere every name is usable.
std::string unusableFolderName(std::string_view utf8);

// The names of the entries of folder `dir` ("." and ".." left out); empty
// when it cannot be read.
std::vector<std::string> namesInFolder(const std::filesystem::path& dir);

// Removes the file at `path`; false if it could not.
bool removeFile(const std::filesystem::path& path);

// The form of `path` that the system's file calls take at any length: on
// Windows an absolute path becomes its `\\?\` form, since plain paths of 260
// characters and more fail there; elsewhere `path` itself. For Win32 calls
// only: std::filesystem, through the C runtime, mishandles the form (listing
// such a folder lists the current one).
std::filesystem::path systemPath(const std::filesystem::path& path);

// The operating system's text for the last error of the calling thread
// (errno on POSIX, GetLastError on Windows); of kind DiskFull when the
// error says there is no room left.
Error lastSystemError(std::string_view what);

// Paths to and from the program's UTF-8 text. A path built straight from a
// std::string reads it in the Windows ANSI code page, which garbles any
// non-ASCII folder or file name there; these go through char8_t instead.
inline std::filesystem::path pathFromUTF8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string pathToUTF8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace murmuro
