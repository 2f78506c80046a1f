/*
 * Changes an environment variable for the length of a scope, and reads and writes whole files as
 * raw bytes.
 */
#include "tests/support/test_env.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace murmuro::test {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(getEnv(name_)) {
  setEnv(name_, value);
}

// Nested scopes for one name undo their changes in reverse order.
ScopedEnv::~ScopedEnv() { setEnv(name_, old_); }

// An empty file gives an empty string, not nullopt.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace murmuro::test
