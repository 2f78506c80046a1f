/*
 * Takes the offset from the broken-down local time; an instant that cannot be converted gives 0.
 */
#include <ctime>

#include "base/local_zone.h"

namespace murmuro::internal {

std::int32_t localOffsetAt(std::int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

}  // namespace murmuro::internal
