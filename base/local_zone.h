// The computer's time-zone rules, behind one seam with a POSIX and a Windows
// implementation (the TZ variable and the zone database on Linux, the
// system's dynamic time-zone settings on Windows). Thread-safe.
#pragma once

#include <cstdint>

namespace murmuro::internal {

// Offset of local time from UTC, in seconds east, at a given instant.
std::int32_t localOffsetAt(std::int64_t unixSeconds);

}  // namespace murmuro::internal
