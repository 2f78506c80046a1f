#include <windows.h>
#include <bcrypt.h>

#include "base/random.h"
#include "base/system_library_windows.h"

namespace murmuro {
namespace {

// bcrypt.dll is not a known DLL, so it is bound from the system folder.
using GenRandomFn = decltype(&BCryptGenRandom);

GenRandomFn genRandom() {
  static const GenRandomFn fn = systemFunction<GenRandomFn>(L"bcrypt.dll", "BCryptGenRandom");
  return fn;
}

}  // namespace

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  GenRandomFn gen = genRandom();
  if (gen == nullptr) return Error::other("BCryptGenRandom is not available");
  NTSTATUS status = gen(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return Error::other("BCryptGenRandom failed");
  return out;
}

}  // namespace murmuro
