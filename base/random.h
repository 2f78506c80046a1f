// Bytes from the operating system's cryptographic random source
// (getrandom on Linux, BCryptGenRandom on Windows). Thread-safe.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace murmuro {

Result<std::string> randomBytes(std::size_t n);

// `n` random bytes as 2n lower-case hexadecimal digits, for unique names.
Result<std::string> randomHex(std::size_t n);

}  // namespace murmuro
