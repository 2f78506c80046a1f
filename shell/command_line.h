// The program's command line: three flags, each with one or two leading
// dashes, a value after a blank or after "=", the boolean flag alone or with
// "=true"/"=false". Parsing stops at the first argument that is not a flag
// (or after "--"); the rest is ignored.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace murmuro {

struct CommandLine {
  bool noWindow = false;  // -no-window
  int port = 0;           // -port; 0 picks a free one
  std::string config;     // -config; empty means settings.json in configDir()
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

// The usage text: the program's name and version, then the three flags.
std::string usageText();

}  // namespace murmuro
