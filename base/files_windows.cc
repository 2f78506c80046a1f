/*
 * Carries out the program's file operations with Win32 calls: status, reading, writing, renaming,
 * listing and removing, plus a check of names that Windows reserves. Paths are given to the system
 * in the form systemPath makes, which lifts the usual length limit for absolute ones. Files to be
 * written are opened by create and held by a FileHandle until they are closed or handed to a
 * descriptor. Replacing a file goes through a temporary one that is written, flushed, closed and
 * then renamed over the target. lastSystemError builds its Error from the thread's last error
 * code, so it has to run before another call changes that code.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <ratio>
#include <span>
#include <string>

#include "base/ascii.h"
#include "base/files.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
// `buffer`, hence the cast of a pointer to the pointer and the LocalFree. Inserts are ignored
// because no arguments are passed for them.
std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    text = fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
    // System messages usually end in a full stop and a line break, which would look odd inside a
    // longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
      text.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  // A code without a message still yields something to search for: 1234 gives "system error 1234".
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

// A HANDLE that closes itself.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  // One object owns the handle, so it cannot be closed twice. create can still return a FileHandle
  // by value, since the result is built directly in the caller's variable.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Gives the handle up without closing it, for when something else has taken it over.
  void release() { h_ = INVALID_HANDLE_VALUE; }
  // True when nothing is open, so a second call does no harm. The member is reset even if
  // CloseHandle fails, so that the destructor does not try again.
  bool close() {
    if (!valid()) return true;
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  // INVALID_HANDLE_VALUE, which CreateFileW returns on failure, stands for "none"; a null handle
  // would count as valid.
  HANDLE h_;
};

// Writes `bytes` whole, at most 1 GiB a call.
Error writeBytes(FileHandle& file, const std::filesystem::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so a larger size has to be split: 2.5 GiB goes out as 1, 1
    // and 0.5 GiB.
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // A call that writes nothing counts as a failure, or the loop would never end.
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return lastSystemError("write " + path.string());
    }
    bytes.remove_prefix(written);
  }
  return Error();
}

// Writes the pieces one after another, then flushes (when asked) and closes.
Error writeAndClose(FileHandle& file, const std::filesystem::path& path,
                    std::span<const std::string_view> pieces, bool flush) {
  for (std::string_view piece : pieces) {
    // Returning early leaves the file open; the caller's FileHandle closes it.
    if (Error err = writeBytes(file, path, piece); !err.ok()) return err;
  }
  if (flush) {
    if (Error err = injectedSyncFault(path)) return err;
    if (!FlushFileBuffers(file.get())) return lastSystemError("flush " + path.string());
  }
  // A failed close is reported like a failed write, so that callers discard the file.
  if (!file.close()) return lastSystemError("close " + path.string());
  return Error();
}

// The system counts a path's length in 16 bits of bytes. Windows refuses a
// longer one, but Wine cuts it short and makes what the shorter path names,
// so such a path is refused here, before it is made.
bool tooLong(const std::filesystem::path& path) {
  // Measured on the form the system gets, prefix included: "C:\a" counts as 8 characters, not 4.
  // The error code is set by hand so that a caller's lastSystemError reports this refusal like one
  // from the system.
  if (systemPath(path).native().size() < 32767) return false;
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return true;
}

// Opens the reparse point itself rather than what it points to, so that a
// link planted at the place is seen and refused, never followed.
FileHandle create(const std::filesystem::path& path, DWORD disposition) {
  // Others may read the file while this handle is open, but not write, rename or delete it. The
  // handle must therefore be closed before this program renames or deletes the file by its path.
  if (tooLong(path)) return FileHandle(INVALID_HANDLE_VALUE);
  return FileHandle(CreateFileW(systemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
}

// Asks about the open handle rather than the path, so the answer holds for the very file that is
// then written. A failed query counts as not plain.
bool isPlainFile(const FileHandle& file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file.get(), &info) &&
         GetFileType(file.get()) == FILE_TYPE_DISK &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// The attributes of what is at `path` itself; false when the call failed.
bool attributesOf(const std::filesystem::path& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// FILETIME counts 100-nanosecond steps from 1601; the system clock, from 1970.
std::chrono::system_clock::time_point timeOf(const FILETIME& time) {
  constexpr std::uint64_t kFrom1601To1970 = 116444736000000000ULL;
  // The subtraction is unsigned, and the cast turns a wrapped result into a negative count for
  // times before 1970. One second after the start of 1970 is 116444736010000000 steps, which
  // leaves 10000000, or one second.
  const std::uint64_t steps = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  const auto since1970 = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(
      static_cast<std::int64_t>(steps - kFrom1601To1970));
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since1970));
}

}  // namespace

Result<FileStatus> fileStatus(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributesOf(path, data)) {
    const DWORD code = GetLastError();
    // Nothing at the path is an answer, not an error: the caller gets a default FileStatus.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return FileStatus{};
    return lastSystemError("stat " + path.string());
  }
  FileStatus status;
  const DWORD attributes = data.dwFileAttributes;
  // Tested first, because a link to a folder carries the directory attribute as well and would
  // otherwise pass for a folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.type = FileType::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.type = FileType::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    status.type = FileType::kOther;
  } else {
    status.type = FileType::kFile;
    status.size = (std::uintmax_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  }
  status.modified = timeOf(data.ftLastWriteTime);
  return status;
}

bool isFolder(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // The attributes are those of a link itself, so a directory link counts as a folder even when
  // its target is gone. A failed query gives false.
  return attributesOf(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isFile(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return attributesOf(path, data) &&
         (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

Result<std::string> readFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  // Shares everything, so that a file another program has open for writing can still be read, and
  // reading does not block its renaming or deletion.
  FileHandle file(CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return lastSystemError("open " + path.string());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Error::other("not a regular file: " + path.string());
  }
  const std::uintmax_t size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > maxBytes) return Error::other("too large: " + path.string());
  std::string text;
  text.reserve(static_cast<std::size_t>(size));  // rather than grown by doubling
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr))
      return lastSystemError("read " + path.string());
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    text.append(buffer, n);
    // Checked again while reading, since the file may grow after its size was taken. The text
    // exceeds the limit by at most one buffer before this stops it.
    if (text.size() > maxBytes) return Error::other("too large: " + path.string());
  }
  return text;
}

Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through makes the call wait until the move is on disk. Without MOVEFILE_COPY_ALLOWED a
  // move to another volume fails instead of turning into a copy.
  if (!MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastSystemError("rename " + from.string() + " " + to.string());
  }
  return Error();
}

Result<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without the replace flag the system itself refuses a taken name, so no other program can slip
  // a file in between a check and the move.
  if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return lastSystemError("rename " + from.string() + " " + to.string());
}

Error lastSystemError(std::string_view what) {
  // Read first, since later calls, FormatMessageW among them, may set a new code.
  DWORD code = GetLastError();
  std::string text = std::string(what) + ": " + systemMessage(code);
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
    return Error::diskFull(std::move(text));
  if (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT)
    return Error::noPermission(std::move(text));
  return Error::other(std::move(text));
}

// Turns "C:/a/../b" into "\\?\C:\b", and "//server/share/x" into "\\?\UNC\server\share\x". Paths
// that already have a prefix come back unchanged, so applying this twice is harmless.
std::filesystem::path systemPath(const std::filesystem::path& path) {
  static constexpr std::wstring_view kLong = L"\\\\?\\", kDevice = L"\\\\.\\";
  const std::wstring& text = path.native();
  if (text.starts_with(kLong) || text.starts_with(kDevice)) return path;
  // The system takes the long form literally: only backslashes, no "." or "..".
  auto plain = [](const std::filesystem::path& p) {
    return p.lexically_normal().make_preferred().native();
  };
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (text.size() > 2 && separator(text[0]) && separator(text[1])) {  // \\server\share
    return std::wstring(kLong) + L"UNC\\" + plain(text.substr(2));
  }
  // The long form needs a full path, so relative ones stay as they are, as do "\a" and "C:a",
  // which depend on the current drive or folder.
  if (!path.is_absolute()) return path;
  return std::wstring(kLong) + plain(path);
}

// Win32 calls rather than std::filesystem, which hands the system plain paths.
Error makeFolders(const std::filesystem::path& dir) {
  // Comes before the recursion, so that no parents are made for a path that is refused in the end.
  if (tooLong(dir)) return lastSystemError("mkdir " + dir.string());
  if (dir.empty() || isFolder(dir)) return Error();
  // Parents are made first: for "a\b\c" with only "a" present, "b" is made and then "c". A root is
  // its own parent, which ends the recursion on a missing drive.
  if (std::filesystem::path parent = dir.parent_path(); parent != dir) {
    if (Error err = makeFolders(parent); !err.ok()) return err;
  }
  // An existing name is no failure yet, since another process may have just made the folder; the
  // check below tells a folder from a file.
  if (!CreateDirectoryW(systemPath(dir).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastSystemError("mkdir " + dir.string());
  }
  if (!isFolder(dir)) return Error::other("mkdir " + dir.string() + ": not a directory");
  return Error();
}

// Permission bits do not exist here: the configuration folder belongs to
// the user's profile.
Error makePrivateFolder(const std::filesystem::path& dir) { return makeFolders(dir); }

std::FILE* openForWriting(const std::filesystem::path& path) {
  FileHandle file = create(path, OPEN_ALWAYS);
  // OPEN_ALWAYS keeps existing contents, so the file is emptied only once it is known to be plain.
  // The handle still stands at position 0, where SetEndOfFile cuts. An early return closes it.
  if (!file.valid() || !isPlainFile(file) || !SetEndOfFile(file.get())) return nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_WRONLY | _O_BINARY);
  if (fd < 0) return nullptr;
  file.release();  // the descriptor owns the handle now
  std::FILE* f = _fdopen(fd, "wb");
  // Closing the descriptor closes the handle beneath it too.
  if (f == nullptr) _close(fd);
  return f;
}

namespace {

// Creates the file exclusively and writes the pieces; removes it again when
// that fails.
Error createAndWrite(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  // CREATE_NEW fails if the name exists, and the function returns before the clean-up, so the
  // deletion below can only concern a file made here.
  FileHandle file = create(path, CREATE_NEW);
  if (!file.valid()) return lastSystemError("open " + path.string());
  Error err = writeAndClose(file, path, pieces, /*flush=*/false);
  if (!err.ok()) {
    // DeleteFileW would fail while this handle is open, as create does not share deletion.
    file.close();
    DeleteFileW(systemPath(path).c_str());
  }
  return err;
}

}  // namespace

Error writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  return createAndWrite(path, {&bytes, 1});
}

Error writePiecesToNewFile(const std::filesystem::path& path, const FilePieces& pieces) {
  // The views only point into `pieces`; no contents are copied. Nothing is flushed here: syncFile
  // does that separately.
  const std::vector<std::string_view> views(pieces.begin(), pieces.end());
  return createAndWrite(path, views);
}

Error syncFile(const std::filesystem::path& path) {
  // FlushFileBuffers needs a handle with write access, which create asks for; OPEN_EXISTING leaves
  // the contents alone.
  FileHandle file = create(path, OPEN_EXISTING);
  if (!file.valid()) return lastSystemError("open " + path.string());
  if (!isPlainFile(file)) return Error::other("not a regular file: " + path.string());
  if (Error err = injectedSyncFault(path)) return err;
  if (!FlushFileBuffers(file.get())) return lastSystemError("flush " + path.string());
  return Error();
}

// Does nothing and reports success; the moves above ask for write-through themselves.
Error syncFolder(const std::filesystem::path&) { return Error(); }

Error replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  return replaceFile(path, {&bytes, 1});
}

Error replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces) {
  Result<std::filesystem::path> temporary = temporaryPathFor(path);
  if (!temporary.ok()) return temporary.error();
  const std::filesystem::path& tmp = *temporary;
  Error err;
  {
    // The inner block closes the handle even after a failed write, so that the temporary file can
    // be deleted below.
    FileHandle file = create(tmp, CREATE_NEW);
    if (!file.valid()) return lastSystemError("open " + tmp.string());
    err = writeAndClose(file, tmp, pieces, /*flush=*/true);
  }
  // Runs only after the flush, so that the name does not come to stand for contents not yet on
  // disk. The temporary path must be on the target's volume, since renameFile does not copy.
  if (err.ok()) err = renameFile(tmp, path);
  if (!err.ok()) DeleteFileW(systemPath(tmp).c_str());
  return err;
}

// FindFirstFileW: std::filesystem's folder listing fails on long paths.
std::vector<std::string> namesInFolder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileExW(systemPath(dir / L"*").c_str(), FindExInfoBasic, &entry,
                                 FindExSearchNameMatch, nullptr, 0);
  // A folder that is missing or cannot be read gives an empty list, just like one without entries.
  if (find == INVALID_HANDLE_VALUE) return names;
  // The opening call has already filled in the first entry, so it is handled before the next is
  // fetched.
  do {
    std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(fromUTF16(
          std::u16string_view(reinterpret_cast<const char16_t*>(name.data()), name.size())));
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}

bool removeFile(const std::filesystem::path& path) {
  return DeleteFileW(systemPath(path).c_str()) != 0;
}

// Counts UTF-16 units, not bytes: "é" is two bytes in UTF-8 but one unit here.
bool fitsPathLimit(std::string_view utf8) { return toUTF16(utf8).size() < 32767; }

// Looks at the path part by part and returns a message about the first part Windows cannot use, or
// an empty string if there is none.
std::string unusableFolderName(std::string_view utf8) {
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  static constexpr std::string_view kNumbered[] = {"COM", "LPT"};
  std::size_t start = 0;
  // A drive ("C:") or the "\\?\" and UNC prefixes are no folder names.
  if (utf8.size() >= 2 && utf8[1] == ':') start = 2;
  std::size_t index = 0;
  // After the last part `start` is one past the size, which ends the loop. A trailing separator
  // makes it equal to the size and gives one more, empty part, which is skipped.
  while (start <= utf8.size()) {
    const std::size_t end = std::min(utf8.find_first_of("/\\", start), utf8.size());
    const std::string_view part = utf8.substr(start, end - start);
    const bool prefix = index < 2 && (utf8.starts_with("\\\\") || utf8.starts_with("//"));
    start = end + 1;
    ++index;
    if (part.empty() || part == "." || part == ".." || part == "?" || prefix) continue;
    if (part.back() == '.' || part.back() == ' ') {
      return "Windows can't use \"" + std::string(part) + "\" as a folder name, since it ends in " +
             (part.back() == '.' ? "a dot" : "a blank") + ". Choose another folder.";
    }
    // "nul.txt" and "com1 .md" are the devices too.
    std::string base = upperASCII(trimSpace(part.substr(0, part.find('.'))));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    bool device = std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices);
    for (std::string_view numbered : kNumbered) {
      // Needs one digit from 1 to 9 after the letters: "com5" is a device, "com0" and "com10" are
      // not. The length is tested first, so base[3] exists.
      device = device ||
               (base.size() == 4 && base.starts_with(numbered) && base[3] >= '1' && base[3] <= '9');
    }
    if (device) {
      return "Windows can't use \"" + std::string(part) +
             "\" as a folder name, since it names a device. Choose another folder.";
    }
  }
  return "";
}

}  // namespace murmuro
