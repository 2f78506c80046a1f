// The program's command line: flags, each with one or two leading dashes, a
// value after a blank or after "=", a boolean flag alone or with
// "=true"/"=false". Parsing stops at the first argument that is not a flag
// (or after "--"); the rest is ignored. A first argument "export" starts
// the command-line export, with flags of its own.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace murmuro {

// The flags of `murmuro export`. Empty texts and lists, and days < 0, mean
// "not given": the saved settings decide.
struct ExportFlags {
  std::string from, to;  // -from, -to: YYYY-MM-DD
  int days = -1;         // -days: the last N days, ending today
  bool sinceLast = false;
  std::vector<std::string> sources;  // -sources Bee,Fieldy,Pocket
  std::vector<std::string> formats;  // -formats md,pdf
  std::string layout;                // -layout combined|separate|daily
  std::string folder;                // -folder
  bool onlyNew = false;
  bool frontMatter = false;
};

struct CommandLine {
  bool noWindow = false;       // -no-window
  int port = 0;                // -port; 0 picks a free one
  std::string config;          // -config; empty means settings.json in configDir()
  bool exportCommand = false;  // "export" came first; then `exportFlags` hold
  ExportFlags exportFlags;
};

struct ParsedCommandLine {
  CommandLine flags;
  // When set, the program writes `message` to standard error and ends with
  // `exitCode` (0 for -h and -help, 2 for a bad command line).
  bool exit = false;
  int exitCode = 0;
  std::string message;
};

// `args` are the arguments after the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage text: the program's name and version, then its flags.
std::string usageText();

// The usage text of `murmuro export`.
std::string exportUsageText();

}  // namespace murmuro
