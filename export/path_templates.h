// Folder and file-name templates, for files that land in a notes folder
// named the way its notes are: a folder template such as
// "Conversations/{yyyy}/{mm}" puts each file in folders made from its date
// and service below the export folder, and a name template such as
// "{date} {title}" names it. Both are typed by the user, so a template is
// checked before anything is written, by the rules of typed folders: no
// variable that isn't known, no "..", no device names such as NUL, nothing
// outside the export folder.
//
// The "names notes apps accept" option also leaves out the characters that
// break a link in a notes app (# ^ [ ] |) and a leading full stop (a hidden
// file), keeps each name under 120 bytes with its number and extension, and
// puts the date first so that names sort by time.
//
// Pure functions of their arguments (and, for itemNameFields, the local
// zone); thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "sources/item.h"

namespace murmuro {

// What a template's variables stand for in one file.
struct NameFields {
  std::string date;     // {date}: "2025-03-04", local; empty when unknown
  std::string time;     // {time}: "0915", local; empty when unknown or for a whole day
  std::string service;  // {service}: "Bee"
  std::string title;    // {title}
};

// The fields of an item's own file, from its local start.
NameFields itemNameFields(const Item& item);

// Whether `folderTemplate` can be used: levels separated by "/" or "\",
// each of text and {yyyy}, {mm}, {dd} and {service}. Empty is fine (the
// export folder itself). Otherwise a Friendly sentence that says what is
// wrong, such as "The folder template uses {month}, which isn't one of
// {yyyy}, {mm}, {dd} and {service}."
Error checkFolderTemplate(std::string_view folderTemplate);

// The folder below the export folder for a file of `fields`, as UTF-8 with
// "/" between levels; empty for the export folder itself. A level that
// comes out empty (the {yyyy} of an item without a time) is left out.
// REQUIRES: checkFolderTemplate(folderTemplate) is ok.
std::string templateFolder(std::string_view folderTemplate, const NameFields& fields);

// Whether `nameTemplate` can be used: text and {date}, {time}, {service}
// and {title}; empty stands for the names files have always had. Otherwise
// a Friendly sentence, as for folders.
Error checkNameTemplate(std::string_view nameTemplate);

// The base name (without folder and extension) of a file of `fields`:
// `nameTemplate` filled in and made safe as safeFileName does, without the
// spaces and dashes that an empty field leaves at either end. `plain` is
// the name used when the template is empty (today's names). With
// `notesNames`, notesFileName of it with the date first.
// REQUIRES: checkNameTemplate(nameTemplate) is ok.
std::string templateBaseName(std::string_view nameTemplate, const NameFields& fields,
                             std::string_view plain, bool notesNames);

// A base name that notes apps accept from `name` and its date ("2025-03-04",
// may be empty): safeFileName's rules, and # ^ [ ] | as spaces, no leading
// full stop, the date in front unless the name starts with it, and at most
// kNotesNameBytes bytes of UTF-8, so that with " (9999)" and the longest
// extension (".docx") the whole name stays under 120 bytes.
inline constexpr std::size_t kNotesNameBytes = 107;
std::string notesFileName(std::string_view name, std::string_view date);

}  // namespace murmuro
