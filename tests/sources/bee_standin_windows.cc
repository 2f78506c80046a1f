/*
 * Starts the lingering child by running this same executable again with inherited output handles.
 */
#include <windows.h>

#include <string>

#include "tests/sources/bee_standin_process.h"

long standinProcessId() { return static_cast<long>(GetCurrentProcessId()); }

long startLingeringChild(const char*) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A result of MAX_PATH means the path was cut off, so no child is started from it.
  if (n == 0 || n >= MAX_PATH) return 0;
  std::wstring line = L"\"" + std::wstring(self, n) + L"\" linger";
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    // The child can use these handles only if they are marked inheritable and CreateProcessW is
    // told to inherit, hence TRUE below.
    SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets the string's own buffer.
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return 0;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(pi.dwProcessId);
}
