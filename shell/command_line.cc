/*
 * Turns the argument list into a CommandLine. parseCommandLine picks the main or the export flag
 * table, readFlags walks the arguments and writes each value through the table's pointers and
 * callbacks, and parseExport then checks how the export flags combine. An error or a help request
 * comes back as a result with `exit` set and the flags left at their defaults, so callers must
 * look at `exit` first.
 */
#include "shell/command_line.h"

#include <charconv>
#include <functional>
#include <string_view>

#include "base/build_config.h"
#include "shell/command_line_platform.h"

namespace murmuro {
namespace {

// Reads a boolean flag's "=value" the way users write it.
bool parseBool(std::string_view s, bool& out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

bool parseInt(std::string_view s, int& out) {
  // from_chars accepts a minus sign but no plus, so "+7" is read as "7".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The end test refuses trailing text. "12px" fails although `out` already holds 12, so the value
  // counts only when this returns true.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// "Bee, Fieldy" as {"Bee", "Fieldy"}: split at commas, blanks trimmed,
// empty parts dropped.
std::vector<std::string> commaList(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const std::size_t comma = s.find(',');
    // Without a comma the count is npos and the part is all that remains. " md, ,pdf" gives {"md",
    // "pdf"}.
    std::string_view part = s.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// One flag: a boolean one sets `flag`, any other takes a value that `read`
// stores (false when the value is not of the flag's kind).
struct KnownFlag {
  std::string_view name;
  // Decides the kind of flag: when null, `read` must be set, since readFlags calls it unchecked.
  bool* flag = nullptr;
  std::function<bool(const std::string&)> read;
};

ParsedCommandLine failure(std::string why, const std::string& usage) {
  ParsedCommandLine p;
  p.exit = true;
  p.exitCode = 2;
  p.message = why + "\n" + usage;
  return p;
}

// Reads `args` from `first` by the table, which writes the values where
// its entries point; the result's `exit` is set for -h and for a bad flag.
ParsedCommandLine readFlags(const std::vector<std::string>& args, std::size_t first,
                            const std::vector<KnownFlag>& known, const std::string& usage) {
  ParsedCommandLine result;
  for (std::size_t i = first; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" counts as a non-flag, while "--" is long enough to pass on to its own test below.
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-flag ends the flags
    std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    // Must precede the syntax test, which would refuse "--" for its empty body.
    if (arg == "--") break;
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return failure("bad flag syntax: " + std::string(arg), usage);

    // Just the first "=" splits, so "-folder=a=b" has the value "a=b".
    std::size_t eq = body.find('=');
    std::string name(body.substr(0, eq));
    // Tells "-config=", an empty value, from "-config", which takes the next argument.
    bool hasValue = eq != std::string_view::npos;
    std::string value(hasValue ? body.substr(eq + 1) : std::string_view());

    if (name == "h" || name == "help") {
      result.exit = true;
      result.exitCode = 0;
      result.message = usage;
      return result;
    }
    const KnownFlag* match = nullptr;
    for (const KnownFlag& s : known) {
      if (s.name == name) match = &s;
    }
    if (match == nullptr) return failure("flag provided but not defined: -" + name, usage);
    if (match->flag != nullptr) {
      // A boolean flag never takes the next argument: in "-no-window false" the flag becomes true
      // and "false" ends the parsing.
      if (!hasValue) {
        *match->flag = true;
      } else if (!parseBool(value, *match->flag)) {
        return failure("invalid boolean value \"" + value + "\" for -" + name + ": parse error",
                       usage);
      }
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + name, usage);
      // The next argument is taken whatever it looks like, even with a leading dash, and the
      // increment keeps the loop from reading it again as a flag.
      value = args[++i];
    }
    if (!match->read(value)) {
      return failure("invalid value \"" + value + "\" for flag -" + name + ": parse error", usage);
    }
  }
  return result;
}

// The callback holds `out` by reference, so the target must outlive the table; both parsers keep
// it in a local that does. A repeated flag overwrites the earlier value.
KnownFlag textFlag(std::string_view name, std::string& out) {
  return KnownFlag{name, nullptr, [&out](const std::string& v) { return out = v, true; }};
}

KnownFlag intFlag(std::string_view name, int& out) {
  return KnownFlag{name, nullptr, [&out](const std::string& v) { return parseInt(v, out); }};
}

KnownFlag listFlag(std::string_view name, std::vector<std::string>& out) {
  return KnownFlag{name, nullptr,
                   [&out](const std::string& v) { return out = commaList(v), true; }};
}

ParsedCommandLine parseExport(const std::vector<std::string>& args) {
  CommandLine flags;
  flags.exportCommand = true;
  ExportFlags& e = flags.exportFlags;
  const std::string usage = exportUsageText();
  // Starts at 1 because args[0] is the word "export". The table writes into `flags` through `e`,
  // so `flags` is moved into the result only after the last check.
  ParsedCommandLine result = readFlags(
      args, 1,
      {textFlag("config", flags.config), textFlag("from", e.from), textFlag("to", e.to),
       intFlag("days", e.days), KnownFlag{"since-last", &e.sinceLast, nullptr},
       listFlag("sources", e.sources), listFlag("formats", e.formats), textFlag("layout", e.layout),
       textFlag("folder", e.folder), KnownFlag{"only-new", &e.onlyNew, nullptr},
       KnownFlag{"front-matter", &e.frontMatter, nullptr}},
      usage);
  if (result.exit) return result;
  // Each way of giving a range adds one, with -from and -to counted as a single way: "-from
  // 2024-01-01 -days 7" makes 2 and is refused. Half a pair still counts here and is caught by the
  // next test.
  const int ranges = (!e.from.empty() || !e.to.empty()) + (e.days >= 0) + e.sinceLast;
  if (ranges > 1) return failure("use only one of -from/-to, -days and -since-last", usage);
  if (e.from.empty() != e.to.empty()) return failure("-from and -to go together", usage);
  // -1 passes because it is the default that stands for "not given"; 0 and anything lower than -1
  // are refused.
  if (e.days == 0 || e.days < -1) return failure("-days needs a number of days from 1 up", usage);
  if (!e.layout.empty() && e.layout != "combined" && e.layout != "separate" &&
      e.layout != "daily") {
    return failure("-layout is combined, separate or daily, not \"" + e.layout + "\"", usage);
  }
  result.flags = std::move(flags);
  return result;
}

}  // namespace

std::string usageText() {
  return std::string(kProductName) + " " + kVersion +
         "\n"
         "Usage of murmuro:\n"
         "  -config string\n"
         "    \t" +
         std::string(configFlagUsage()) +
         "\n"
         "  -no-window\n"
         "    \tdon't open a window (for testing)\n"
         "  -port int\n"
         "    \tport to listen on (0 picks a free one)\n"
         "\n"
         "  murmuro export [flags]: fetch and save once, without a window (murmuro export -h)\n";
}

std::string exportUsageText() {
  return "Usage of murmuro export (fetch and save once, with the saved settings):\n"
         "  -config string\n"
         "    \t" +
         std::string(configFlagUsage()) +
         "\n"
         "  -from date, -to date\n"
         "    \tthe range, YYYY-MM-DD to YYYY-MM-DD\n"
         "  -days int\n"
         "    \tthe last N days, ending today\n"
         "  -since-last\n"
         "    \teverything since the last command-line export into the folder\n"
         "  -sources list\n"
         "    \tservices, such as Bee,Fieldy,Pocket (default: those ticked in the page)\n"
         "  -formats list\n"
         "    \tfile types: md, docx, pdf, txt, rtf, json\n"
         "  -layout string\n"
         "    \tcombined, separate or daily\n"
         "  -folder string\n"
         "    \twhere to save (relative to Documents)\n"
         "  -only-new\n"
         "    \tskip what the folder already holds unchanged\n"
         "  -front-matter\n"
         "    \tstart Markdown files with YAML front matter\n"
         "Standard output lists the files written and a count line; standard error\n"
         "shows progress and problems. Exit codes: 0 done, 1 nothing written because\n"
         "of an error, 2 bad flags, 3 files written but a service reported problems.\n";
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  // The word counts just in first place: in "-port 80 export" it is a plain non-flag that ends the
  // main flags.
  if (!args.empty() && args[0] == "export") return parseExport(args);
  CommandLine flags;
  ParsedCommandLine result =
      readFlags(args, 0,
                {KnownFlag{"no-window", &flags.noWindow, nullptr}, intFlag("port", flags.port),
                 textFlag("config", flags.config)},
                usageText());
  if (!result.exit) result.flags = std::move(flags);
  return result;
}

}  // namespace murmuro
