// How exported files are named: a clean name made from a title, the base
// names of separate and combined documents, and the first free path in a
// folder. The rules follow what Windows accepts, so a name chosen on Linux
// also works when the folder is later opened on Windows.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sources/item.h"

namespace murmuro {

// A file name (without extension) that Windows accepts, made from `text`:
// characters that Windows forbids become spaces, invisible characters and
// direction controls are dropped, white space collapses, the
// ends lose spaces and full stops, the length is at most 90 characters, a
// device name such as NUL gets an underscore in front, and nothing left
// gives "summary". Names of wide characters are cut further, to 240 bytes of
// UTF-8, so that every file system takes them with a number and extension.
std::string safeFileName(std::string_view text);

// The name of an item's own files: "2025-03-04 0915 Fieldy - Title" from the
// local start (left out when unknown), the service unless the title already
// starts with it, and the title, made safe.
std::string separateBaseName(const Item& item);

// The name of a combined document's files: "Conversation summaries", with
// the range dates as the page sends them ("2025-03-04 to 2025-03-10", one
// date when both are the same, none when either is missing), made safe.
std::string combinedBaseName(std::string_view from, std::string_view to);

// The name of a daily document's files: "2025-03-04 Conversation
// summaries", from the day as YYYY-MM-DD.
std::string dailyBaseName(std::string_view day);

// The full paths already chosen in one export call, in upper case by the
// full Unicode mapping, so that names differing only in letter case are one.
using TakenSet = std::set<std::string>;

// `folder`/`base``extension`, or with " (2)", " (3)"... before the
// extension, the first that names nothing on disk and is not in `taken`
// (compared without letter case, in every script, with the names on disk
// too, which are added to `taken`); it is added to `taken`. Fails when the file
// system cannot tell whether a candidate exists, or no number up to 9999 is
// free.
Result<std::filesystem::path> uniquePath(const std::filesystem::path& folder, std::string_view base,
                                         std::string_view extension, TakenSet& taken);

// A file to name: its base name and its extension.
struct WantedName {
  std::string_view base;
  std::string_view extension;
};

// uniquePath for each of `wanted` in turn: the same paths while nothing
// else changes the folder, with the plain names looked up on disk side by
// side. Ends with the first that fails, if any.
std::vector<Result<std::filesystem::path>> uniquePaths(const std::filesystem::path& folder,
                                                       std::span<const WantedName> wanted,
                                                       TakenSet& taken);

}  // namespace murmuro
