// Timestamp: an instant together with the zone offset it was read in.
//
// Items keep the offset their service gave (UTC for a bare date, the local
// zone for epoch seconds), and write it back in JSON. Everything shown to the
// user is converted to the computer's local zone first, with inLocalZone().
// Ordering and equality compare instants only, never offsets.
//
// Plain value; the free functions are thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace murmuro {

struct Timestamp {
  // Seconds since 1970-01-01T00:00:00Z. The default is year 1, the "zero"
  // timestamp that stands for "no usable time".
  std::int64_t unixSeconds = kZeroUnixSeconds;
  std::int32_t nanos = 0;          // 0 to 999,999,999
  std::int32_t offsetSeconds = 0;  // east of UTC

  static constexpr std::int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z

  bool isZero() const { return unixSeconds == kZeroUnixSeconds && nanos == 0; }

  friend bool operator==(const Timestamp& a, const Timestamp& b) {
    return a.unixSeconds == b.unixSeconds && a.nanos == b.nanos;
  }
  friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
    if (auto c = a.unixSeconds <=> b.unixSeconds; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
};

// A wall-clock reading of a timestamp in its own offset.
struct CivilTime {
  int year = 1, month = 1, day = 1;  // month 1 to 12
  int hour = 0, minute = 0, second = 0;
  int nanos = 0;
  int weekday = 1;  // 0 = Sunday
};

CivilTime civilOf(const Timestamp& t);

// The instant of a wall-clock time at a fixed offset. Fields out of their
// ranges are not checked here; see isValidDate.
Timestamp fromCivil(int year, int month, int day, int hour, int minute, int second, int nanos,
                    std::int32_t offsetSeconds);

bool isValidDate(int year, int month, int day);

// The same instant, carrying the offset of the computer's zone at that instant.
Timestamp inLocalZone(const Timestamp& t);

// Local midnight at the start of a calendar day (the first instant of that
// day, also when a daylight-saving change skips midnight).
Timestamp localMidnight(int year, int month, int day);

// Local midnight `days` calendar days after the local day of `t`.
Timestamp addLocalDays(const Timestamp& t, int days);

// `t` plus an exact number of seconds (and nanoseconds), offset kept.
Timestamp plusSeconds(const Timestamp& t, std::int64_t seconds, std::int64_t nanos = 0);

// Seconds from a to b, as a floating-point number.
double secondsBetween(const Timestamp& a, const Timestamp& b);

// RFC 3339: "2025-03-04T09:15:00+01:00", "Z" for UTC, a fraction only when
// non-zero, without trailing zeros.
std::string rfc3339(const Timestamp& t);

// "2025-03-04": the calendar date of `t` in its own offset (after
// inLocalZone, the local date).
std::string dateText(const Timestamp& t);

// "Tue 4 Mar 2025": the local date of `t`, in English whatever the
// computer's language, as the services' daily items are titled.
std::string localDayTitle(const Timestamp& t);

// The current time in the local zone.
Timestamp nowLocal();

}  // namespace murmuro
