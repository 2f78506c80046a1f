// File operations whose details differ by platform: permission bits on
// POSIX, UTF-16 paths on Windows. Thread-safe.
#pragma once

#include <cstdio>
#include <filesystem>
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

}  // namespace murmuro
