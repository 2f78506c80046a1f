/*
 * Gives the local zone's offset from UTC in seconds at one instant: it turns the Unix time into
 * UTC fields, has Windows convert those to local time, and subtracts the two as tick counts.
 */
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
  // No zone given: the system's current zone with its daylight-saving rules.
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return 0;
  // Positive where local time is ahead of UTC: one hour ahead is 36000000000 ticks, giving 3600.
  return static_cast<std::int32_t>((toTicks(local) - toTicks(utc)) / 10000000LL);
}

}  // namespace murmuro::internal
