#include <windows.h>

#include <shellapi.h>

#include "base/system_library_windows.h"
#include "base/utf8.h"
#include "shell/command_line_platform.h"

namespace murmuro {

std::string_view configFlagUsage() {
  return "settings file (default: %APPDATA%\\Murmuro\\settings.json)";
}

std::vector<std::string> commandLineArguments(int, char**) {
  // Bound rather than imported, so that the import table names only
  // kernel32, the C runtime and Winsock.
  static const auto split =
      systemFunction<decltype(&CommandLineToArgvW)>(L"shell32.dll", "CommandLineToArgvW");
  if (split == nullptr) return {};
  int count = 0;
  wchar_t** wide = split(GetCommandLineW(), &count);
  if (wide == nullptr) return {};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    std::wstring_view w(wide[i]);
    args.push_back(fromUTF16(std::u16string(w.begin(), w.end())));
  }
  LocalFree(wide);
  return args;
}

}  // namespace murmuro
