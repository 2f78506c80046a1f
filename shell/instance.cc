#include "shell/instance.h"

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/instance_lock.h"
#include "base/log.h"

namespace murmuro {
namespace {

constexpr auto kStartingWait = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(50);

std::filesystem::path addressFile(const std::filesystem::path& dir) { return dir / "address.txt"; }

// An address line is short; anything longer is not one.
constexpr std::uintmax_t kMaxAddressBytes = 4096;

std::string readAddress(const std::filesystem::path& dir) {
  Result<std::string> address = readFile(addressFile(dir), kMaxAddressBytes);
  return address.ok() ? std::move(*address) : std::string();
}

}  // namespace

std::optional<std::string> runningInstance(const std::filesystem::path& dir) {
  for (auto until = std::chrono::steady_clock::now() + kStartingWait;;) {
    // Asked again on every round: a holder that was ending (killed, or
    // crashed while starting) lets go of the lock without leaving an address.
    Result<bool> mine = takeInstanceLock(dir / "instance.lock");
    if (!mine.ok() || *mine) {
      // The last holder's address is stale now; the new one comes once this
      // run listens.
      (void)removeFile(addressFile(dir));  // often there is none
      return std::nullopt;
    }
    if (std::string address = readAddress(dir); !address.empty()) return address;
    if (std::chrono::steady_clock::now() >= until)
      return std::nullopt;  // the holder never said where it is: run alone
    std::this_thread::sleep_for(kPoll);
  }
}

void publishAddress(const std::filesystem::path& dir, const std::string& address) {
  if (Error err = replaceFile(addressFile(dir), address))
    logLine("instance address: " + err.text());
}

}  // namespace murmuro
