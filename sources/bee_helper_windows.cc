// Finding Bee's helper on Windows: "bee" with each extension of PATHEXT in
// each folder of the search path. A bare "bee" without extension is not
// taken: package managers put a shell script of that name beside the
// "bee.cmd" shim, and Windows cannot start it.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/wide_windows.h"
#include "sources/bee_helper.h"

namespace murmuro {
namespace {

std::vector<std::wstring> splitList(std::wstring_view list) {
  std::vector<std::wstring> parts;
  while (!list.empty()) {
    std::size_t semi = list.find(L';');
    std::wstring part(list.substr(0, semi));
    if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"')
      part = part.substr(1, part.size() - 2);
    if (!part.empty()) parts.push_back(std::move(part));
    if (semi == std::wstring_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return parts;
}

}  // namespace

Result<std::string> beeExe() {
  std::vector<std::wstring> extensions = splitList(environmentVariable(L"PATHEXT"));
  if (extensions.empty()) extensions = {L".COM", L".EXE", L".BAT", L".CMD"};
  // Only the search path, never the current folder, so that a file planted
  // in the working folder cannot stand in for the helper.
  for (std::wstring dir : splitList(environmentVariable(L"PATH"))) {
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    for (const std::wstring& ext : extensions) {
      std::wstring candidate = dir + L"bee" + ext;
      if (isFile(candidate)) return narrow(candidate);
    }
  }
  return Error::friendly(
      "Bee's helper isn't installed on this PC yet. Open Settings and follow the Bee steps.");
}

std::string commandInterpreter() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return narrow(std::wstring(dir, n) + L"\\cmd.exe");
}

}  // namespace murmuro
