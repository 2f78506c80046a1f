/*
 * Turns instants into calendar readings and back by treating a wall clock as if it ran in UTC,
 * with the zone offset added or taken away around that. Whatever concerns the computer's zone
 * takes its offset from internal::localOffsetAt, while the text functions format what civilOf
 * reads. Going from local time to an instant is the hard direction, since the offset depends on
 * the instant still being sought.
 */
#include "base/timestamp.h"

#include <chrono>
#include <cstdio>

#include "base/local_zone.h"

namespace murmuro {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds down where plain division rounds towards zero: -1 second falls on day -1 (31 December
// 1969), not day 0. `b` must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Seconds of a wall-clock reading as if it were UTC.
std::int64_t civilSeconds(int year, int month, int day, int hour, int minute, int second) {
  auto ymd = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
             std::chrono::day{static_cast<unsigned>(day)};
  // A day past the month's end runs on into the next month (30 February 2025 counts as 2 March);
  // the month itself must be 1 to 12.
  std::int64_t d = sys_days(ymd).time_since_epoch().count();
  return d * kSecondsPerDay + hour * 3600LL + minute * 60LL + second;
}

// The instant of a local wall-clock time; in a gap it is read with the offset
// from before the gap, in an overlap the earlier instant wins.
std::int64_t unixFromLocal(int year, int month, int day, int hour, int minute, int second) {
  std::int64_t wall = civilSeconds(year, month, day, hour, minute, second);
  // `wall` is off from the true instant by less than a day, so these two probes lie on either side
  // of a zone change near it.
  std::int32_t before = internal::localOffsetAt(wall - kSecondsPerDay);
  std::int32_t after = internal::localOffsetAt(wall + kSecondsPerDay);
  std::int64_t withBefore = wall - before;
  std::int64_t withAfter = wall - after;
  // A candidate holds only if the zone really has the assumed offset at that instant. Clocks going
  // from +1 to +2 hours at 01:00Z skip 02:30: the candidates 01:30Z and 00:30Z both fail, and the
  // first is returned, shown as 03:30.
  bool beforeFits = internal::localOffsetAt(withBefore) == before;
  bool afterFits = internal::localOffsetAt(withAfter) == after;
  if (beforeFits && afterFits) return std::min(withBefore, withAfter);
  if (afterFits) return withAfter;
  return withBefore;
}

}  // namespace

CivilTime civilOf(const Timestamp& t) {
  std::int64_t local = t.unixSeconds + t.offsetSeconds;
  std::int64_t dayNumber = floorDiv(local, kSecondsPerDay);
  // Never negative, thanks to the floored day number, so the divisions below give valid clock
  // fields before 1970 too.
  std::int64_t secondOfDay = local - dayNumber * kSecondsPerDay;
  sys_days sd{days{dayNumber}};
  std::chrono::year_month_day ymd{sd};
  CivilTime c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.hour = static_cast<int>(secondOfDay / 3600);
  c.minute = static_cast<int>(secondOfDay / 60 % 60);
  c.second = static_cast<int>(secondOfDay % 60);
  c.nanos = t.nanos;
  c.weekday = static_cast<int>(std::chrono::weekday{sd}.c_encoding());
  return c;
}

Timestamp fromCivil(int year, int month, int day, int hour, int minute, int second, int nanos,
                    std::int32_t offsetSeconds) {
  Timestamp t;
  t.unixSeconds = civilSeconds(year, month, day, hour, minute, second) - offsetSeconds;
  t.nanos = nanos;
  t.offsetSeconds = offsetSeconds;
  return t;
}

bool isValidDate(int year, int month, int day) {
  // Checked before the casts, because chrono's month and day cannot hold every int; ok() then
  // settles month lengths and leap years.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  auto ymd = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
             std::chrono::day{static_cast<unsigned>(day)};
  return ymd.ok();
}

Timestamp inLocalZone(const Timestamp& t) {
  Timestamp local = t;
  local.offsetSeconds = internal::localOffsetAt(t.unixSeconds);
  return local;
}

Timestamp localMidnight(int year, int month, int day) {
  Timestamp t;
  t.unixSeconds = unixFromLocal(year, month, day, 0, 0, 0);
  return inLocalZone(t);
}

// Counts calendar days rather than 86,400-second steps, so a 23- or 25-hour day still counts as
// one. The time of day is dropped: 0 days gives the midnight that began the local day.
Timestamp addLocalDays(const Timestamp& t, int days) {
  CivilTime c = civilOf(inLocalZone(t));
  sys_days sd = sys_days(std::chrono::year{c.year} / c.month / c.day) + std::chrono::days{days};
  std::chrono::year_month_day ymd{sd};
  return localMidnight(static_cast<int>(ymd.year()),
                       static_cast<int>(static_cast<unsigned>(ymd.month())),
                       static_cast<int>(static_cast<unsigned>(ymd.day())));
}

Timestamp plusSeconds(const Timestamp& t, std::int64_t seconds, std::int64_t nanos) {
  Timestamp out = t;
  std::int64_t totalNanos = t.nanos + nanos;
  // The floored carry keeps nanos in range when subtracting: 0 plus -1 gives a carry of -1 and
  // 999,999,999.
  std::int64_t carry = floorDiv(totalNanos, 1000000000);
  out.nanos = static_cast<std::int32_t>(totalNanos - carry * 1000000000);
  out.unixSeconds = t.unixSeconds + seconds + carry;
  return out;
}

double secondsBetween(const Timestamp& a, const Timestamp& b) {
  // Subtracting as integers first keeps the fraction, which a double holding full Unix seconds
  // would partly lose.
  return static_cast<double>(b.unixSeconds - a.unixSeconds) + (b.nanos - a.nanos) / 1e9;
}

std::string rfc3339(const Timestamp& t) {
  CivilTime c = civilOf(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  std::string out = buf;
  // Half a second prints as ".500000000" and is trimmed to ".5"; a non-zero digit remains to stop
  // the loop.
  if (t.nanos != 0) {
    std::snprintf(buf, sizeof buf, ".%09d", t.nanos);
    std::string fraction = buf;
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  if (t.offsetSeconds == 0) {
    out += 'Z';
  } else {
    int off = t.offsetSeconds;
    char sign = off < 0 ? '-' : '+';
    // The sign is written separately, so both parts must be positive: -12600 gives "-03:30".
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off / 60 % 60);
    out += buf;
  }
  return out;
}

Timestamp nowLocal() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  Timestamp t;
  t.unixSeconds = floorDiv(ns, 1000000000);
  t.nanos = static_cast<std::int32_t>(ns - t.unixSeconds * 1000000000);
  return inLocalZone(t);
}

std::string dateText(const Timestamp& t) {
  const CivilTime c = civilOf(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string localDayTitle(const Timestamp& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const CivilTime c = civilOf(inLocalZone(t));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %d %s %04d", kDays[c.weekday], c.day, kMonths[c.month - 1],
                c.year);
  return buf;
}

}  // namespace murmuro
