#include <windows.h>

#include "base/files.h"
#include "base/instance_lock.h"

namespace murmuro {

Result<bool> takeInstanceLock(const std::filesystem::path& path) {
  // Opened without sharing: a second open fails while this handle lives,
  // which is until the process ends.
  HANDLE h =
      CreateFileW(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) return true;
  if (GetLastError() == ERROR_SHARING_VIOLATION) return false;
  return lastSystemError("taking the instance lock");
}

}  // namespace murmuro
