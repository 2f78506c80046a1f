// Reading the process environment as UTF-8 text, whatever the platform's
// own encoding (UTF-16 on Windows, where the narrow getenv would garble any
// non-ASCII folder name). One implementation per platform. Thread-safe as
// long as nothing changes the environment meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmuro {

// The value of the variable `name`, or nullopt when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);

// The home folder that a leading "~" stands for, or nullopt when it is
// unknown: USERPROFILE on Windows (where HOME, if set at all, belongs to
// some other tool), HOME elsewhere (a USERPROFILE there is a Windows path
// shared into Linux).
std::optional<std::string> tildeFolder();

}  // namespace murmuro
