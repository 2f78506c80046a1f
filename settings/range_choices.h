// The date ranges the page offers, as the settings file keeps the last one
// picked ("rangeDays" holds its code) and as `murmuro export -range` names
// them: one table, so that a saved choice means the same days to the page
// and to a scheduled export. Codes that name no row (a number of days
// written by hand or by an early version) mean the last that many days,
// ending today.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

struct RangeChoice {
  std::string_view name;  // as -range takes it
  int code;               // as "rangeDays" holds it
  std::string_view days;  // the days it covers, for the usage text
};

inline constexpr RangeChoice kRangeChoices[] = {
    {"today", 1, "today"},
    {"yesterday", 2, "yesterday"},
    {"last-7-days", 7, "the last 7 days, ending today"},
    {"last-30-days", 30, "the last 30 days, ending today"},
    {"this-month", 31, "this month up to today"},
    {"last-month", 62, "the whole of the month before this one"},
};

// The row named `name`, or of code `code`; null when none is.
const RangeChoice* rangeChoiceNamed(std::string_view name);
const RangeChoice* rangeChoiceOfCode(int code);

// The first and last day, "YYYY-MM-DD", of the saved choice `code` seen
// from the local date `today` ("2027-01-03", a valid date). A code of no
// row above 0 is the last `code` days; 0 and below are the last 7 days.
struct DayRange {
  std::string first, last;
};
DayRange savedRangeDays(int code, std::string_view today);

// The last `days` days (1 and more) ending on `today`.
DayRange lastDays(int days, std::string_view today);

// "today, yesterday, last-7-days, ...": the names, for messages.
std::string rangeChoiceNames();

}  // namespace murmuro
