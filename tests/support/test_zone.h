// ScopedZone: runs a test in a named time zone of the zone database by
// setting TZ, and puts the old setting back afterwards. POSIX only: the
// Windows build reads the system's zone, which a test cannot switch.
#pragma once

#ifndef _WIN32

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace murmuro::test {

class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace murmuro::test

#endif
