#include <windows.h>

#include "base/local_zone.h"

namespace murmuro::internal {
namespace {

constexpr std::int64_t kUnixEpochAsFileTime = 116444736000000000LL;  // 100 ns units since 1601

bool toSystemTime(std::int64_t unixSeconds, SYSTEMTIME* out) {
  std::int64_t ticks = unixSeconds * 10000000LL + kUnixEpochAsFileTime;
  // Instants before 1601 come out negative, which the unsigned FILETIME halves cannot express.
  if (ticks < 0) return false;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffff);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return FileTimeToSystemTime(&ft, out) != 0;
}

std::int64_t toTicks(const SYSTEMTIME& st) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

std::int32_t localOffsetAt(std::int64_t unixSeconds) {
  SYSTEMTIME utc, local;
  if (!toSystemTime(unixSeconds, &utc)) return 0;
  // The zone's dynamic rules for the year (the current zone's, as no zone
  // is named): with today's rules for every year, New York's 2006-03-20
  // 12:00 UTC would read 08:00, a year before daylight saving began in
  // March. Wine has this call but not SystemTimeToTzSpecificLocalTimeEx.
  TIME_ZONE_INFORMATION rules{};
  const bool ofTheYear = GetTimeZoneInformationForYear(utc.wYear, nullptr, &rules) != 0;
  if (!SystemTimeToTzSpecificLocalTime(ofTheYear ? &rules : nullptr, &utc, &local)) return 0;
  return static_cast<std::int32_t>((toTicks(local) - toTicks(utc)) / 10000000LL);
}

}  // namespace murmuro::internal
