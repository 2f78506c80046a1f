// The program's one log: "log.txt" in the configuration folder, or standard
// error when that cannot be opened. Every line starts with the local date and
// time, "2025/03/04 09:15:00 ". Secrets are never passed here.
//
// Thread-safe: lines from several threads never interleave.
#pragma once

#include <filesystem>
#include <string_view>

namespace murmuro {

// Truncates or creates `path` (owner read and write only; see
// openForWriting for what is refused) and sends every
// later line there. Returns false, leaving lines on standard error, when the
// file cannot be opened.
bool openLog(const std::filesystem::path& path);

// Drops every later line: for a run whose standard error belongs to a
// caller that reads only the sentences meant for it.
void discardLog();

void logLine(std::string_view message);

}  // namespace murmuro
