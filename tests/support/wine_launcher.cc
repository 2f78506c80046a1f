// Starts a program under Wine with variables that Wine itself would
// otherwise set: Wine fills APPDATA, USERPROFILE and the like from its
// prefix when a process is started from Linux, but a child of a Windows
// process inherits its parent's block as it is. So the process-level tests
// run
//     wine_launcher.exe NAME=VALUE ... -- PROGRAM ARGS...
// which sets the variables and runs PROGRAM with the same standard handles,
// in a job object that ends it when the launcher ends (killed or not), and
// exits with its exit code.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/utf8.h"

namespace {

std::string narrow(const wchar_t* s) {
  return murmuro::fromUTF16(
      std::u16string_view(reinterpret_cast<const char16_t*>(s), std::wcslen(s)));
}

std::wstring wide(const std::string& s) {
  std::u16string u = murmuro::toUTF16(s);
  return std::wstring(u.begin(), u.end());
}

HANDLE inheritable(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h != nullptr && h != INVALID_HANDLE_VALUE)
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int i = 1;
  for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
    std::wstring entry = argv[i];
    std::size_t eq = entry.find(L'=');
    if (eq == std::wstring::npos) return 125;
    SetEnvironmentVariableW(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str());
  }
  if (i + 1 >= argc) return 125;
  std::vector<std::string> child;
  for (int j = i + 1; j < argc; ++j) child.push_back(narrow(argv[j]));
  std::wstring line = wide(murmuro::windowsCommandLine(child));

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // What the program starts leaves the job silently, as it would on
  // Windows, so that the program's own handling of its children is tested.
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inheritable(STD_INPUT_HANDLE);
  si.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  si.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(argv[i + 1], line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &si, &pi)) {
    std::fwprintf(stderr, L"wine_launcher: cannot start %ls (error %lu)\n", argv[i + 1],
                  GetLastError());
    return 126;
  }
  AssignProcessToJobObject(job, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
