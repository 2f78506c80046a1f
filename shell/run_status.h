// The status of a saved export's last run: a small file that each
// `murmuro export -saved NAME` writes when it ends, so that the page can say
// when the scheduled export last ran, what it wrote and why it failed, also
// long after the run, when no one was watching.
//
// The files live in "runs" beside the settings file, one per saved export,
// named by its schedule id. Thread-safe: each call reads or replaces one
// file whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

struct RunStatus {
  std::string when;       // RFC 3339, local: when the run ended
  std::size_t files = 0;  // files written
  std::string error;      // the first problem, for the user; empty when none
  int exitCode = 0;       // as the command ended (shell/export_command.h)
};

// Where the status of the saved export `name` is kept.
std::filesystem::path runStatusPath(const std::filesystem::path& settingsFile,
                                    std::string_view name);

// Replaces the file whole (written aside, then renamed).
Error writeRunStatus(const std::filesystem::path& path, const RunStatus& status);

// The status, or nullopt when the export has not run yet or the file cannot
// be read as one.
std::optional<RunStatus> readRunStatus(const std::filesystem::path& path);

}  // namespace murmuro
