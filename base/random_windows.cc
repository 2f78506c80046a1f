#include <windows.h>
#include <bcrypt.h>

#include "base/random.h"

namespace murmuro {

Result<std::string> randomBytes(std::size_t n) {
  std::string out(n, '\0');
  NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                                    static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status != 0) return Error::Other("BCryptGenRandom failed");
  return out;
}

}  // namespace murmuro
