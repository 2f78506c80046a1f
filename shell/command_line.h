// The program's command line: flags, each with one or two leading dashes, a
// value after a blank or after "=", a boolean flag alone or with
// "=true"/"=false". Without "export" first, parsing stops at the first
// argument that is not a flag (or after "--") and the rest is ignored. A
// first argument "export" starts the command-line export, whose flags are
// checked whole: a word left over after them, or after "--", is refused, so
// a mistyped list never turns into an export of the defaults.
//
// Each command's flags are one table (command_line.cc): its rows read the
// flags, check their values and write the usage text, so a new flag is one
// row there and a member here.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

// The flags of `murmuro export`. Empty texts and lists, and absent
// optionals, mean "not given": the saved settings decide.
struct ExportFlags {
  std::string from, to;     // -from, -to: YYYY-MM-DD, checked
  std::optional<int> days;  // -days: the last N days ending today, N >= 1
  std::string range;        // -range: a name of kRangeChoices
  bool sinceLast = false;
  std::vector<std::string> sources;  // -sources: names of kServices, each once
  std::vector<std::string> formats;  // -formats: names of the format table, each once
  std::string layout;                // -layout combined|separate|daily
  std::string folder;                // -folder
  bool onlyNew = false;
  std::optional<bool> frontMatter;  // -front-matter, -front-matter=false
  std::string saved;                // -saved: the name of a saved export
  std::string folderTemplate;       // -folder-template, checked
  std::string nameTemplate;         // -name-template, checked
  std::optional<bool> notesNames;   // -notes-names
  std::optional<bool> taskLines;    // -task-lines
  std::vector<std::string> tags;    // -tags
  std::vector<std::string> hide;    // -hide: kinds of personal details, "all" or "none"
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
  // When set, the program writes `message` and ends with `exitCode`: 0 for
  // -h, -help and -version, whose text goes to standard output; 2 for a bad
  // command line, whose message (the problem, then the usage) goes to
  // standard error.
  bool exit = false;
  int exitCode = 0;
  std::string message;
};

// `args` are the arguments after the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage text: the program's name and version, then its flags.
std::string usageText();

// The usage text of `murmuro export`: every flag as "  -name ARGUMENT" on a
// line of its own, its help on the next, then the exit codes.
std::string exportUsageText();

// "Murmuro 1.2.3".
std::string versionLine();

}  // namespace murmuro
