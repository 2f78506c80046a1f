// Test helpers shared by the desktop and settings tests: environment
// variables changed for the length of a scope, so that no test reads or
// writes the real user's folders, and whole files read and written.
//
// Not thread-safe: use them on the test's main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace murmuro::test {

// Sets (or, with std::nullopt, removes) a variable; restores it on exit.
// Values are UTF-8.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The variable's current value, std::nullopt when unset; and its setter
// (std::nullopt removes it). One implementation per platform.
std::optional<std::string> getEnv(const std::string& name);
void setEnv(const std::string& name, const std::optional<std::string>& value);

// The whole file, or std::nullopt when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace murmuro::test
