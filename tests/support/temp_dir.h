// A fresh folder under the system's temporary folder for one test, removed
// with its contents when the object goes, even if the test made the folder
// read-only. Each object has its own folder; not shared between threads.
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "base/files.h"

namespace murmuro::test {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("murmuro-test-" + std::to_string(std::random_device{}()) + "-" +
             std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder's path as UTF-8 text, as the calls under test take it.
  std::string text() const { return pathToUTF8(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace murmuro::test
