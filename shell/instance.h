// One running instance per user. The first holds the lock in the
// configuration folder and keeps its address (token included) in a file
// only the user can read there; a second start finds it and opens a window
// onto it instead of running beside it (two runs would write the same
// settings file and empty each other's log).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace murmuro {

// The running instance's address when another process holds the lock in
// `dir`; none when this process now holds it (or no lock can be had, in
// which case this run goes ahead alone). Waits a few seconds for the
// address of an instance that is still starting.
std::optional<std::string> runningInstance(const std::filesystem::path& dir);

// Records this instance's address for later starts to find.
void publishAddress(const std::filesystem::path& dir, const std::string& address);

}  // namespace murmuro
