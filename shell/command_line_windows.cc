#include <windows.h>

#include <shellapi.h>

#include "base/utf8.h"
#include "shell/command_line_platform.h"

namespace murmuro {

std::string_view configFlagUsage() { return "settings file (default: %APPDATA%\\Murmuro\\settings.json)"; }

std::vector<std::string> commandLineArguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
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
