/*
 * Looks up, vets and cleans the list of saved exports, with one lookup deciding what counts as the
 * same name throughout. It trims only the name asked for, so stored names must already be trimmed,
 * which repairSavedExports sees to.
 */
#include "settings/saved_exports.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"
#include "desktop/schedule.h"

namespace murmuro {
namespace {

template <typename List>
auto* findIn(List& saved, std::string_view name) {
  const std::string_view wanted = trimSpace(name);
  auto it = std::find_if(saved.begin(), saved.end(),
                         [&](const SavedExport& e) { return equalsNoCase(e.name, wanted); });
  return it == saved.end() ? nullptr : &*it;
}

}  // namespace

SavedExport* findSavedExport(std::vector<SavedExport>& saved, std::string_view name) {
  return findIn(saved, name);
}

const SavedExport* findSavedExport(const std::vector<SavedExport>& saved, std::string_view name) {
  return findIn(saved, name);
}

Error checkSavedExportName(std::string_view name, const std::vector<SavedExport>& saved,
                           const SavedExport* except) {
  const std::string_view trimmed = trimSpace(name);
  if (trimmed.empty()) return Error::friendly("Give the saved export a name.");
  // Counts code points, not bytes, so 80 two-byte letters still fit.
  if (toCodePoints(trimmed).size() > kMostNameChars) {
    return Error::friendly("Keep the name to " + std::to_string(kMostNameChars) +
                           " characters or fewer.");
  }
  const SavedExport* same = findSavedExport(saved, trimmed);
  // Compares addresses: `except` must point into `saved`, since a copy would clash with its own
  // original.
  if (same != nullptr && same != except) {
    return Error::friendly("A saved export is already called \"" + same->name + "\".");
  }
  // A rename adds no record, so a full list still allows it.
  if (except == nullptr && saved.size() >= kMostSavedExports) {
    return Error::friendly("There are " + std::to_string(kMostSavedExports) +
                           " saved exports already. Remove one first.");
  }
  return Error();
}

void repairSavedExports(std::vector<SavedExport>& saved) {
  std::vector<SavedExport> kept;
  for (SavedExport& e : saved) {
    e.name = std::string(trimSpace(e.name));
    // Searches `kept`, so the first of "Notes" and "notes" stays and the second goes.
    if (e.name.empty() || findSavedExport(kept, e.name) != nullptr) continue;
    // Tested after the skips, so dropped records use up none of the 50 places.
    if (kept.size() == kMostSavedExports) break;
    if (e.layout != "separate" && e.layout != "daily") e.layout = "combined";
    if (e.scheduled && !isValidScheduleTimes({e.hour, e.minute, e.everyHours})) e.scheduled = false;
    kept.push_back(std::move(e));
  }
  saved = std::move(kept);
}

}  // namespace murmuro
