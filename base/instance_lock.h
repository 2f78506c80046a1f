// A per-user lock that one running instance of the program holds.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace murmuro {

// Tries to take the lock file at `path` (created owner-only where it is
// missing) and holds it until this process ends, however it ends; the
// system then releases it. True when this process holds it now, false when
// another process does; an error when the file cannot be opened.
Result<bool> takeInstanceLock(const std::filesystem::path& path);

}  // namespace murmuro
