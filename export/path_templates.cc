/*
 * Turns user-typed templates into folder paths and file base names. The check functions and the
 * functions that build names run the same fill() with the same lookups, so a variable that passes
 * a check is also known when the real name is made. Folder templates are split into levels first
 * and filled level by level, while a name template is filled as one string. The building functions
 * have no way to report an error: they drop a level or fall back to the plain name when filling
 * fails, so the checks must run first for the user to see what is wrong.
 */
#include "export/path_templates.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "base/timestamp.h"
#include "base/utf8.h"
#include "export/file_names.h"

namespace murmuro {
namespace {

// A variable's value, or nullopt for a name the template may not use.
using Lookup = std::function<std::optional<std::string>(std::string_view)>;

// `text` with each {name} replaced by its value. `what` names the template
// in the sentences ("folder template", "name template"), `known` lists its
// variables for them.
Result<std::string> fill(std::string_view text, const Lookup& value, std::string_view what,
                         std::string_view known) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      out += text[i];
      continue;
    }
    const std::size_t close = text.find('}', i);
    if (close == std::string_view::npos) {
      return Error::friendly("The " + std::string(what) + " has a { without a } after it.");
    }
    // The name keeps its braces, because the lookups compare against "{date}" and the error
    // sentence quotes it as typed. A second { before the } becomes part of the name, so "{a{date}"
    // is refused as unknown.
    const std::string_view name = text.substr(i, close + 1 - i);
    std::optional<std::string> v = value(name);
    if (!v) {
      return Error::friendly("The " + std::string(what) + " uses " + std::string(name) +
                             ", which isn't one of " + std::string(known) + ".");
    }
    out += *v;
    // Continues after the closing brace without scanning the inserted value, so a title that
    // itself contains "{date}" stays as literal text.
    i = close;
  }
  return out;
}

constexpr std::string_view kFolderWhat = "folder template";
constexpr std::string_view kFolderKnown = "{yyyy}, {mm}, {dd} and {service}";
constexpr std::string_view kNameWhat = "name template";
constexpr std::string_view kNameKnown = "{date}, {time}, {service} and {title}";

// The returned function holds a reference to `f`, so the fields must outlive every call of it.
Lookup folderLookup(const NameFields& f) {
  return [&f](std::string_view name) -> std::optional<std::string> {
    const std::string_view date = f.date;
    if (name == "{yyyy}") return std::string(date.substr(0, date.empty() ? 0 : 4));
    // Cut by position: in "2025-03-04" the month starts at 5 and the day at 8. The date must be
    // empty or of that full form, as substr throws when its start lies past the end.
    if (name == "{mm}") return std::string(date.empty() ? "" : date.substr(5, 2));
    if (name == "{dd}") return std::string(date.empty() ? "" : date.substr(8, 2));
    if (name == "{service}") return f.service;
    return std::nullopt;
  };
}

Lookup nameLookup(const NameFields& f) {
  return [&f](std::string_view name) -> std::optional<std::string> {
    if (name == "{date}") return f.date;
    if (name == "{time}") return f.time;
    if (name == "{service}") return f.service;
    if (name == "{title}") return f.title;
    return std::nullopt;
  };
}

bool isLevelSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> levelsOf(std::string_view text) {
  std::vector<std::string_view> levels;
  std::size_t start = 0;
  // Runs one step past the last character so that the final level is pushed too. Empty and "."
  // levels vanish, making "a//./b" the two levels a and b, but ".." is kept for
  // checkFolderTemplate to refuse. The views point into `text`.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !isLevelSeparator(text[i])) continue;
    std::string_view level = trimSpace(text.substr(start, i - start));
    if (!level.empty() && level != ".") levels.push_back(level);
    start = i + 1;
  }
  return levels;
}

// The characters a link in a notes app cannot hold.
bool breaksNoteLinks(char c) { return c == '#' || c == '^' || c == '[' || c == ']' || c == '|'; }

// The spaces and dashes an empty field leaves at the ends of a name.
std::string_view trimLeftovers(std::string_view s) {
  const std::string_view leftovers = " -_";
  const std::size_t first = s.find_first_not_of(leftovers);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(leftovers) + 1 - first);
}

// Removes whole code points from the end, so a character of several bytes is never split: 108
// bytes ending in a two-byte letter become 106 for a limit of 107. Spaces and full stops bared by
// the cut go as well; a string that already fits is returned untouched.
std::string cutToBytes(std::string s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  std::u32string cps = toCodePoints(s);
  std::size_t size = s.size();
  while (size > bytes) {
    std::string last;
    appendUTF8(last, cps.back());
    size -= last.size();
    cps.pop_back();
  }
  while (!cps.empty() && (cps.back() == ' ' || cps.back() == '.')) cps.pop_back();
  return fromCodePoints(cps);
}

}  // namespace

NameFields itemNameFields(const Item& item) {
  NameFields f{"", "", item.source, item.title};
  if (!item.start.isZero()) {
    const Timestamp local = inLocalZone(item.start);
    const CivilTime c = civilOf(local);
    char time[8];
    std::snprintf(time, sizeof time, "%02d%02d", c.hour, c.minute);
    f.date = dateText(local);
    f.time = time;
  }
  return f;
}

Error checkFolderTemplate(std::string_view folderTemplate) {
  const std::string_view text = trimSpace(folderTemplate);
  // Tested before splitting, since levelsOf drops the empty first level and "/x" would otherwise
  // pass as "x".
  if (!text.empty() && isLevelSeparator(text.front())) {
    return Error::friendly("The folder template must stay inside the folder you save into.");
  }
  const NameFields sample{"2025-03-04", "", "Bee", ""};
  for (std::string_view level : levelsOf(text)) {
    if (level == "..") {
      return Error::friendly("The folder template can't go up a folder with \"..\".");
    }
    Result<std::string> filled = fill(level, folderLookup(sample), kFolderWhat, kFolderKnown);
    if (!filled.ok()) return filled.error();
    const std::string safe = safeFileName(*filled);
    // A device name is recognised by the underscore that safeFileName puts before it. This comes
    // ahead of the general comparison below, which would also match but give a vaguer reason.
    if (safe == "_" + *filled) {
      return Error::friendly("The folder template names " + *filled +
                             ", which Windows keeps for a device.");
    }
    if (safe != *filled) {
      return Error::friendly("The folder template's \"" + std::string(level) +
                             "\" isn't a name a folder can have.");
    }
  }
  return Error();
}

std::string templateFolder(std::string_view folderTemplate, const NameFields& fields) {
  std::string folder;
  for (std::string_view level : levelsOf(trimSpace(folderTemplate))) {
    Result<std::string> filled = fill(level, folderLookup(fields), kFolderWhat, kFolderKnown);
    // With no date, "Conversations/{yyyy}/{mm}" gives just "Conversations"; with 2025-03-04 it
    // gives "Conversations/2025/03".
    if (!filled.ok() || trimSpace(*filled).empty()) continue;
    if (!folder.empty()) folder += '/';
    folder += safeFileName(*filled);
  }
  return folder;
}

Error checkNameTemplate(std::string_view nameTemplate) {
  // Empty fields suffice, as only braces and variable names are judged here. The temporary they
  // live in lasts until this statement ends, so the lookup must not be stored for later use.
  Result<std::string> filled = fill(nameTemplate, nameLookup({}), kNameWhat, kNameKnown);
  return filled.ok() ? Error() : filled.error();
}

std::string templateBaseName(std::string_view nameTemplate, const NameFields& fields,
                             std::string_view plain, bool notesNames) {
  std::string name(plain);
  if (!trimSpace(nameTemplate).empty()) {
    Result<std::string> filled = fill(nameTemplate, nameLookup(fields), kNameWhat, kNameKnown);
    // With an empty date, "{date} {title}" fills to " Lunch" and is trimmed to "Lunch".
    if (filled.ok()) name = safeFileName(trimLeftovers(*filled));
  }
  return notesNames ? notesFileName(name, fields.date) : name;
}

std::string notesFileName(std::string_view name, std::string_view date) {
  std::string text(name);
  for (char& c : text) {
    if (breaksNoteLinks(c)) c = ' ';
  }
  std::string safe = safeFileName(text);
  while (safe.starts_with('.')) safe = safeFileName(std::string_view(safe).substr(1));
  // Added after leading full stops are gone, and skipped when the template already put the date
  // first, so it isn't doubled. The cut comes last and takes from the end, which keeps the date.
  if (!date.empty() && !safe.starts_with(date)) safe = safeFileName(std::string(date) + " " + safe);
  return cutToBytes(std::move(safe), kNotesNameBytes);
}

}  // namespace murmuro
