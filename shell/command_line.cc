/*
 * Turns the program's arguments into a CommandLine by way of two flag tables, one for the window
 * program and one for the export command. parseCommandLine picks the table, readFlags walks the
 * words and finds each flag's row, and store checks the value and converts it to the type of the
 * field that the row points at. For an export, the rules between flags are tested last, once each
 * flag is known to be good by itself. The first problem ends the reading with a message and an
 * exit code, and the usage text comes from the same tables.
 */
#include "shell/command_line.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <variant>

#include "base/ascii.h"
#include "base/build_config.h"
#include "base/timestamp.h"
#include "base/utf8.h"
#include "export/export_runner.h"
#include "export/path_templates.h"
#include "export/hide_details.h"
#include "settings/range_choices.h"
#include "settings/services.h"
#include "shell/command_line_platform.h"
#include "shell/export_command.h"

namespace murmuro {
namespace {

// Where a flag's value goes. A switch is a bool (or an optional one, when
// "off" must override a saved "on"); a list flag's values are merged.
using FlagField = std::variant<bool*, std::optional<bool>*, int*, std::optional<int>*, std::string*,
                               std::vector<std::string>*>;

// One row of a command's flag table.
struct Flag {
  std::string_view name;
  std::string_view argument;  // the value's name in the usage text; empty for a switch
  std::string_view help;
  // A function and not a pointer, because the tables are constant while the record to fill is made
  // anew for each parse.
  FlagField (*field)(CommandLine&);
  // Checks one value (one element of a list) and may tidy it, such as a
  // service name into the table's spelling; returns the problem, empty
  // when there is none.
  std::string (*check)(std::string& value) = nullptr;
  // Text after `help` that comes from elsewhere (the tables, the platform).
  std::string (*more)() = nullptr;
};

// "a, b or c" of `names`.
std::string orList(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only the last name gets " or " before it, so two names read "a or b" and a single name
    // stands alone.
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

std::vector<std::string_view> serviceNames() {
  std::vector<std::string_view> names;
  for (const ServiceSettings& s : kServices) names.push_back(s.name);
  return names;
}

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Reads a boolean flag's "=value" the way users write it.
bool parseBool(std::string_view s, bool& out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    // The comma operator sets `out` and then returns true. Only the listed spellings match: "yes"
    // or "tRUE" falls through both loops and leaves `out` untouched.
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

bool parseInt(std::string_view s, int& out) {
  // from_chars takes no leading plus sign, so one is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text has to be used up: "12x" stops at the x and fails, and so does a number too big
  // for int. `out` may already hold 12 by then, which is why callers parse into a local variable.
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// "Bee, Fieldy" as {"Bee", "Fieldy"}: split at commas, blanks trimmed,
// empty parts dropped.
std::vector<std::string> commaList(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const std::size_t comma = s.find(',');
    // Without a comma the count is npos and the part is all that is left. "Bee,, Fieldy" gives two
    // parts, as the blank one between the commas is dropped.
    std::string_view part = trimSpace(s.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

// The checks of the export's values.

std::string checkDate(std::string& value) {
  // The length is tested first, which keeps the two index reads inside the text. This settles only
  // the shape; isValidDate then decides on the three numbers.
  const bool digits = value.size() == 10 && value[4] == '-' && value[7] == '-' &&
                      std::all_of(value.begin(), value.end(),
                                  [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
  int year = 0, month = 0, day = 0;
  if (digits) {
    std::from_chars(value.data(), value.data() + 4, year);
    std::from_chars(value.data() + 5, value.data() + 7, month);
    std::from_chars(value.data() + 8, value.data() + 10, day);
  }
  if (digits && isValidDate(year, month, day)) return "";
  return "expected YYYY-MM-DD, got " + value;
}

std::string checkDays(std::string& value) {
  int days = 0;
  // Only a check: the number is dropped here, and store parses the text again for the field.
  if (parseInt(value, days) && days >= 1) return "";
  return "expected a number of days from 1 up, got " + value;
}

std::string checkRange(std::string& value) {
  if (rangeChoiceNamed(value) != nullptr) return "";
  return "expected " + rangeChoiceNames() + ", got " + value;
}

std::string checkLayout(std::string& value) {
  if (value == "combined" || value == "separate" || value == "daily") return "";
  return "expected combined, separate or daily, got " + value;
}

std::string checkFormat(std::string& value) {
  // The lower-case form is also what gets stored, so two spellings of a file type that differ only
  // in case become one list entry.
  value = lowerASCII(value);
  if (isKnownFormat(value)) return "";
  return "unknown file type " + inQuotes(value) + " (use " + orList(formatNames()) + ")";
}

std::string checkService(std::string& value) {
  for (const ServiceSettings& s : kServices) {
    // Replaces what the user typed with the table's spelling, so that "bee" is stored as "Bee" if
    // the table writes it that way.
    if (equalsNoCase(s.name, value)) return value = s.name, "";
  }
  return "unknown service " + inQuotes(value) + " (use " + orList(serviceNames()) + ")";
}

std::string checkFolderTemplateValue(std::string& value) {
  return checkFolderTemplate(value).text();
}

std::string checkNameTemplateValue(std::string& value) { return checkNameTemplate(value).text(); }
std::vector<std::string_view> hideNames() {
  std::vector<std::string_view> names;
  // The cast relies on the kinds being numbered from 0 upwards without gaps.
  for (std::size_t k = 0; k < kDetailKindCount; ++k)
    names.push_back(kindName(static_cast<DetailKind>(k)));
  names.push_back("all");
  names.push_back("none");
  return names;
}

std::string checkHide(std::string& value) {
  value = lowerASCII(value);
  const std::vector<std::string_view> names = hideNames();
  if (std::find(names.begin(), names.end(), value) != names.end()) return "";
  return "unknown kind of detail " + inQuotes(value) + " (use " + orList(names) + ")";
}

std::string formatChoices() { return orList(formatNames()); }
std::string hideChoices() {
  return orList(hideNames()) +
         " (words: the list in the settings; default: the Save step's switch)";
}
std::string serviceChoices() {
  return orList(serviceNames()) + " (default: those ticked in the page)";
}
std::string rangeChoices() { return rangeChoiceNames(); }
std::string configChoices() { return std::string(configFlagUsage()); }

// The flags of `murmuro`, then of `murmuro export`, in usage order.
const Flag kWindowFlags[] = {
    {"config", "FILE", "", [](CommandLine& c) -> FlagField { return &c.config; }, nullptr,
     configChoices},
    {"no-window", "", "don't open a window (for testing)",
     [](CommandLine& c) -> FlagField { return &c.noWindow; }},
    {"port", "N", "port to listen on (0 picks a free one)",
     [](CommandLine& c) -> FlagField { return &c.port; }},
};

// The row order is the order in the usage text, and a help text ending in a colon and a blank is
// completed by the row's last function. A row without a check accepts whatever store can convert
// to its field's type.
const Flag kExportFlags[] = {
    {"from", "YYYY-MM-DD", "the first day of the range (with -to)",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.from; }, checkDate},
    {"to", "YYYY-MM-DD", "the last day of the range (with -from)",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.to; }, checkDate},
    {"days", "N", "the last N days, ending today",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.days; }, checkDays},
    {"range", "NAME", "a range as the page offers it: ",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.range; }, checkRange, rangeChoices},
    {"since-last", "", "from the day of the last command-line export into the folder to today",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.sinceLast; }},
    {"sources", "LIST", "services, comma-separated: ",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.sources; }, checkService,
     serviceChoices},
    {"formats", "LIST", "file types, comma-separated: ",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.formats; }, checkFormat,
     formatChoices},
    {"layout", "NAME", "combined, separate or daily",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.layout; }, checkLayout},
    {"folder", "DIR", "where to save (relative to Documents)",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.folder; }},
    {"only-new", "", "skip what the folder already holds unchanged",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.onlyNew; }},
    {"front-matter", "", "start Markdown files with YAML front matter (=false: without)",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.frontMatter; }},
    {"folder-template", "TEMPLATE",
     "folders below the folder, separate and daily layouts: {yyyy}, {mm}, {dd} and {service} "
     "(Conversations/{yyyy}/{mm})",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.folderTemplate; },
     checkFolderTemplateValue},
    {"name-template", "TEMPLATE",
     "file names of separate and daily files: {date}, {time}, {service} and {title} "
     "(\"{date} {title}\")",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.nameTemplate; },
     checkNameTemplateValue},
    {"notes-names", "",
     "names notes apps accept (no # ^ [ ] |, no leading dot, the date first, "
     "under 120 bytes), and front matter that lists action items and a day's conversations",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.notesNames; }},
    {"task-lines", "", "action items as Markdown task lines, \"- [ ] ...\"",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.taskLines; }},
    {"tags", "LIST",
     "front matter tags, comma-separated; {service} is the service's name "
     "(default: conversation and the service's name)",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.tags; }},
    {"saved", "NAME",
     "run the export saved under NAME in the page: its choices, only what's "
     "new, from the day of its last run; flags beside it override",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.saved; }},
    {"hide", "LIST", "personal details to hide in the files, comma-separated: ",
     [](CommandLine& c) -> FlagField { return &c.exportFlags.hide; }, checkHide, hideChoices},
    {"config", "FILE", "", [](CommandLine& c) -> FlagField { return &c.config; }, nullptr,
     configChoices},
};

// The empty argument name does double duty: it shapes the usage text and tells readFlags that no
// following word belongs to the flag. Such a row needs a boolean field, as a bare switch is stored
// from the text "true".
bool isSwitch(const Flag& f) { return f.argument.empty(); }

std::string flagUsage(std::span<const Flag> flags) {
  std::string out;
  for (const Flag& f : flags) {
    out += "  -" + std::string(f.name);
    if (!isSwitch(f)) out += " " + std::string(f.argument);
    out += "\n    \t" + std::string(f.help);
    if (f.more != nullptr) out += f.more();
    out += "\n";
  }
  return out;
}

// Both commands end here on a bad flag, so the window program leaves with the same exit code as
// the export.
ParsedCommandLine failure(const std::string& why, const std::string& usage) {
  ParsedCommandLine p;
  p.exit = true;
  p.exitCode = kExportBadFlags;
  p.message = why + "\n" + usage;
  return p;
}

ParsedCommandLine finished(std::string text) {
  ParsedCommandLine p;
  p.exit = true;
  p.exitCode = 0;
  p.message = std::move(text);
  return p;
}

// Stores `value` in `field`; returns the problem, empty when there is none.
std::string store(const Flag& flag, const FlagField& field, std::string value) {
  // The check gets the text by reference, so what it tidies is what is stored afterwards.
  auto checked = [&](std::string& v) { return flag.check != nullptr ? flag.check(v) : ""; };
  return std::visit(
      [&](auto* out) -> std::string {
        using T = std::remove_pointer_t<decltype(out)>;
        if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          // Parts are added to what the list already holds, so a list flag given twice merges its
          // values, whereas for other fields the later value replaces the earlier.
          for (std::string& part : commaList(value)) {
            if (std::string why = checked(part); !why.empty()) return why;
            // Compared after the check, so the tidied spelling decides what counts as a duplicate;
            // the first occurrence keeps its place.
            if (std::find(out->begin(), out->end(), part) == out->end())
              out->push_back(std::move(part));
          }
          return "";
        } else {
          // Running the check before the conversion gives the more precise message: "-days x" is
          // told that days from 1 up are expected, not just that a number is.
          if (std::string why = checked(value); !why.empty()) return why;
          if constexpr (std::is_same_v<T, std::string>) {
            *out = std::move(value);
          } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::optional<bool>>) {
            bool b = false;
            if (!parseBool(value, b)) return "expected true or false, got " + value;
            *out = b;
          } else {
            int n = 0;
            if (!parseInt(value, n)) return "expected a number, got " + value;
            *out = n;
          }
          return "";
        }
      },
      field);
}

// Reads `args` from `first` into `flags` by the table. With `strict`, a
// word that is not a flag, or one after "--", is refused; otherwise it ends
// the flags. The result's `exit` is set for -h, -version and a bad flag.
ParsedCommandLine readFlags(const std::vector<std::string>& args, std::size_t first,
                            std::span<const Flag> table, bool strict, CommandLine& flags,
                            const std::string& usage) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // An empty word and a lone "-" count as plain words too, not as flags.
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') {
      if (!strict) break;
      // After "--" the word to complain about is the next one; when there is none, a trailing "--"
      // is accepted.
      const std::size_t stray = arg == "--" ? i + 1 : i;
      if (stray >= args.size()) break;
      std::string why = "unexpected argument " + inQuotes(args[stray]);
      if (arg == "--") why += " after --";
      // Recognises a list typed with blanks: "-sources Bee, Fieldy" arrives as "Bee," and
      // "Fieldy", so "Fieldy" is the stray word and the one before it ends in a comma.
      if (stray > 0 && args[stray - 1].ends_with(','))
        why += " (a list takes no blank after its commas)";
      return failure(why, usage);
    }
    // One dash or two mean the same, so "-port" and "--port" both leave "port"; a third dash is
    // refused below.
    const std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return failure("bad flag syntax: " + std::string(arg), usage);

    // Only the first equals sign separates, so a value may contain more of them. "-folder=" counts
    // as having a value, an empty one, and doesn't take the next word.
    const std::size_t eq = body.find('=');
    const std::string name(body.substr(0, eq));
    const bool hasValue = eq != std::string_view::npos;
    std::string value(hasValue ? body.substr(eq + 1) : std::string_view());

    // Help and version are answered before the table is searched, so they need no rows. Words are
    // handled in order, so a bad flag in front of them is reported instead.
    if (name == "h" || name == "help") return finished(usage);
    if (name == "version") return finished(versionLine() + "\n");
    auto match =
        std::find_if(table.begin(), table.end(), [&](const Flag& f) { return f.name == name; });
    if (match == table.end()) return failure("flag provided but not defined: -" + name, usage);
    // A switch takes a value only through an equals sign. In "-only-new false" the second word is
    // left over, and the export command refuses it as unexpected.
    if (isSwitch(*match) && !hasValue) {
      value = "true";
    } else if (!hasValue) {
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + name, usage);
      // The next word is taken whatever it looks like, even with a leading dash, and stepping `i`
      // keeps it from being read as a flag of its own.
      value = args[++i];
    }
    if (std::string why = store(*match, match->field(flags), std::move(value)); !why.empty())
      return failure("-" + name + ": " + why, usage);
  }
  ParsedCommandLine result;
  // The record is moved out, so the caller must go on with result.flags and not with the one it
  // passed in. A result with `exit` set carries no parsed flags.
  result.flags = std::move(flags);
  return result;
}

// The rules between the export's flags, once each has been read.
std::string exportFlagsProblem(const ExportFlags& e) {
  // Each way of choosing a range adds 0 or 1, with -from and -to counting as one together: -from,
  // -to and -days make 2 and are refused, while 0 is allowed.
  const int ranges =
      (!e.from.empty() || !e.to.empty()) + e.days.has_value() + !e.range.empty() + e.sinceLast;
  if (ranges > 1) return "use only one of -from/-to, -days, -range and -since-last";
  if (e.from.empty() != e.to.empty()) return "-from and -to go together";
  // Comparing texts works because checkDate has let through only the fixed-width year-month-day
  // form, whose text order is date order. The line above must come first, as a missing -to is
  // empty and would sort before any date. Equal dates pass as a range of one day.
  if (e.to < e.from) return "-to " + e.to + " is before -from " + e.from;
  return "";
}

ParsedCommandLine parseExport(const std::vector<std::string>& args) {
  CommandLine flags;
  flags.exportCommand = true;
  const std::string usage = exportUsageText();
  // Starts at 1 because word 0 is "export" itself.
  ParsedCommandLine result = readFlags(args, 1, kExportFlags, /*strict=*/true, flags, usage);
  if (result.exit) return result;
  if (std::string why = exportFlagsProblem(result.flags.exportFlags); !why.empty())
    return failure(why, usage);
  return result;
}

}  // namespace

std::string versionLine() { return std::string(kProductName) + " " + kVersion; }

std::string usageText() {
  return versionLine() + "\nUsage of murmuro:\n" + flagUsage(kWindowFlags) +
         "\n"
         "  murmuro export [flags]: fetch and save once, without a window (murmuro export -h)\n"
         "  murmuro -version: print the version\n";
}

std::string exportUsageText() {
  return "Usage of murmuro export (fetch and save once, with the saved settings):\n" +
         flagUsage(kExportFlags) +
         "Without -from/-to, -days, -range or -since-last, the range last picked in the\n"
         "page is exported, as -range names it.\n"
         "Standard output lists the files written and a count line; standard error\n"
         "shows progress and problems. Exit codes:\n"
         "  0  done: everything saved, or nothing new to save\n"
         "  1  an error stopped the export: nothing saved, or only the files listed\n"
         "  2  bad flags\n"
         "  3  everything fetched was saved, but a service reported problems, so\n"
         "     some items may be missing, or the folder's record couldn't be saved\n";
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  // The command is recognised only as the very first word. In "-no-window export" the window's
  // table is used, and there "export" merely ends the flags without an error.
  if (!args.empty() && args[0] == "export") return parseExport(args);
  CommandLine flags;
  return readFlags(args, 0, kWindowFlags, /*strict=*/false, flags, usageText());
}

}  // namespace murmuro
