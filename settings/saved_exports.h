// Saved exports: an export's choices kept under a name in the settings file,
// for `murmuro export -saved NAME` and the schedules that run it. Each may
// carry a schedule (desktop/schedule.h); the schedule itself belongs to the
// system, and the record says only what was asked for.
//
// Plain values and pure functions; thread-safe on distinct records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace murmuro {

struct SavedExport {
  std::string name;                  // as the user gave it, trimmed; unique regardless of case
  std::vector<std::string> sources;  // empty: the services ticked in the page
  std::vector<std::string> formats;
  std::string layout;  // "combined", "separate" or "daily"
  std::string folder;  // as typed, expanded when it runs
  bool frontMatter = false;
  std::string folderTemplate;  // export/path_templates.h
  std::string nameTemplate;
  bool notesNames = false;
  bool taskLines = false;         // action items as Markdown task lines
  std::vector<std::string> tags;  // front matter tags; empty: the usual ones
  // The schedule asked for: none, every day at hour:minute, or every
  // everyHours hours from midnight.
  bool scheduled = false;
  int hour = 0;
  int minute = 0;
  int everyHours = 0;
};

inline constexpr std::size_t kMostSavedExports = 50;
inline constexpr std::size_t kMostNameChars = 80;

// The saved export called `name` (regardless of ASCII case and of blanks at
// the ends), or nullptr.
SavedExport* findSavedExport(std::vector<SavedExport>& saved, std::string_view name);
const SavedExport* findSavedExport(const std::vector<SavedExport>& saved, std::string_view name);

// Whether `name` can name a new saved export beside `saved` (`except`, when
// given, is the one being renamed): not empty, at most kMostNameChars
// characters, not the name of another. A Friendly sentence when not.
Error checkSavedExportName(std::string_view name, const std::vector<SavedExport>& saved,
                           const SavedExport* except = nullptr);

// What holds after any load or change: names trimmed, nameless ones and
// later ones of a name already used dropped, at most kMostSavedExports, a
// layout of exactly "combined", "separate" or "daily", and a schedule only
// with times that can be scheduled.
void repairSavedExports(std::vector<SavedExport>& saved);

}  // namespace murmuro
