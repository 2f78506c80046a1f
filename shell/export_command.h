// `murmuro export`: one fetch and one export without a server or a window,
// with the saved settings and keys, the flags overriding the saved choices.
// Progress and problem lines go to standard error, the files written to
// standard output with a count line at the end (or to the log when there is
// no console to write to).
#pragma once

#include <filesystem>

#include "shell/command_line.h"

namespace murmuro {

// Exit codes of the command-line export.
// Exit codes of the command-line export, as its usage text describes them.
inline constexpr int kExportDone = 0;      // all fetched and written, or nothing new
inline constexpr int kExportFailed = 1;    // an error stopped it: nothing, or only the files listed
inline constexpr int kExportBadFlags = 2;  // also the parser's code for bad flags
// All fetched was written, but a service had problems or the folder's
// record couldn't be saved.
inline constexpr int kExportProblems = 3;

// Runs the export with the settings file at `settingsPath` (named by -config
// when `configNamed`, so that it must exist; empty when there is no home
// folder to find it in, which the run reports); returns the exit code. Lines
// go to the log instead when `console` is false (see shell/console.h). A
// Bee helper proxy started for the export is stopped before it returns.
int runExportCommand(const ExportFlags& flags, const std::filesystem::path& settingsPath,
                     bool configNamed, bool console);

}  // namespace murmuro
