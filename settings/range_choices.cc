/*
 * Turns a saved code and a local date into a first and last day, by finding the code's row and
 * moving whole days from noon. Yesterday and the two month choices have branches of their own; for
 * the others the code itself is the number of days.
 */
#include "settings/range_choices.h"

#include <charconv>

#include "base/timestamp.h"

namespace murmuro {
namespace {

constexpr int kDefaultCode = 7;

// Calendar arithmetic at noon UTC, where no zone rule can move the date.
Timestamp noonOf(std::string_view date) {
  // The offsets are fixed, so `date` needs all ten characters.
  int year = 0, month = 0, day = 0;
  std::from_chars(date.data(), date.data() + 4, year);
  std::from_chars(date.data() + 5, date.data() + 7, month);
  std::from_chars(date.data() + 8, date.data() + 10, day);
  return fromCivil(year, month, day, 12, 0, 0, 0, 0);
}

std::string daysAfter(const Timestamp& noon, int days) {
  return dateText(plusSeconds(noon, std::int64_t{days} * 86400));
}

}  // namespace

const RangeChoice* rangeChoiceNamed(std::string_view name) {
  for (const RangeChoice& c : kRangeChoices) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const RangeChoice* rangeChoiceOfCode(int code) {
  for (const RangeChoice& c : kRangeChoices) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

DayRange savedRangeDays(int code, std::string_view today) {
  const Timestamp noon = noonOf(today);
  const std::string last = std::string(today);
  const RangeChoice* choice = rangeChoiceOfCode(code);
  // Code 14 has no row and means the last 14 days; 0 and -3 mean 7.
  if (choice == nullptr) return lastDays(code > 0 ? code : kDefaultCode, today);
  if (choice->name == "yesterday") return {daysAfter(noon, -1), daysAfter(noon, -1)};
  if (choice->name == "this-month") return {last.substr(0, 8) + "01", last};
  if (choice->name == "last-month") {
    // A day before the first is the previous month's end, whatever its length: 2027-03-10 gives
    // 2027-03-01, then 2027-02-28.
    const Timestamp endOfLast = plusSeconds(noonOf(last.substr(0, 8) + "01"), -86400);
    const std::string lastDay = dateText(endOfLast);
    return {lastDay.substr(0, 8) + "01", lastDay};
  }
  return lastDays(code, today);  // today and the last N days
}

DayRange lastDays(int days, std::string_view today) {
  // Both ends count: 7 days ending 2027-01-10 begin 1 - 7 = -6 days away, on 2027-01-04.
  return {daysAfter(noonOf(today), 1 - days), std::string(today)};
}

std::string rangeChoiceNames() {
  std::string names;
  for (const RangeChoice& c : kRangeChoices) {
    if (!names.empty()) names += ", ";
    names += c.name;
  }
  return names;
}

}  // namespace murmuro
