// File operations whose details differ by platform: permission bits on
// POSIX, UTF-16 paths on Windows. Thread-safe.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

// Creates `dir` with any missing parents; new folders are owner-only (0700)
// where the platform has permission bits.
Error makeFolders(const std::filesystem::path& dir);

// Opens `path` for writing, creating or truncating it; owner read and write
// only (0600) where the platform has permission bits. Null on failure.
std::FILE* openForWriting(const std::filesystem::path& path, bool ownerOnly);

// Writes `bytes` to a new file at `path`, failing if anything exists there
// already (created exclusively, so a file that appears meanwhile is never
// overwritten). A failed write removes the partial file.
Error writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to `path` + ".tmp" (owner-only), then renames it over `path`.
Error replaceFile(const std::filesystem::path& path, std::string_view bytes);

// The operating system's text for the last error of the calling thread
// (errno on POSIX, GetLastError on Windows).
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
