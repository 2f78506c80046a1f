// The Documents folder on Windows: the known folder FOLDERID_Documents
// (which follows the user when they move the folder, to another drive for
// example), else Documents in the profile folder, else ".". The shell
// functions are bound from the system folder on first use.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "base/utf8.h"
#include "desktop/desktop.h"

namespace murmuro {
namespace {

// FOLDERID_Documents, {FDD39AD0-238F-46AF-ADB4-6C85480369C7}.
constexpr GUID kDocumentsFolderId = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
constexpr std::size_t kMaxPathUnits = 32768;

using KnownFolderFn = HRESULT(WINAPI*)(const GUID* folder, DWORD flags, HANDLE token,
                                       wchar_t** path);
using TaskMemFreeFn = void(WINAPI*)(void* memory);

template <class Fn>
Fn bind(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through void(*)(), which a function pointer may be cast from and to.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct ShellFolders {
  KnownFolderFn knownFolderPath = nullptr;
  TaskMemFreeFn taskMemFree = nullptr;
};

const ShellFolders& shellFolders() {
  static const ShellFolders api{bind<KnownFolderFn>(L"shell32.dll", "SHGetKnownFolderPath"),
                                bind<TaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree")};
  return api;
}

std::string fromWide(const wchar_t* text, std::size_t length) {
  return fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string knownDocumentsFolder() {
  const ShellFolders& api = shellFolders();
  // Without the matching free the system's copy would leak, so both or none.
  if (api.knownFolderPath == nullptr || api.taskMemFree == nullptr) return "";
  wchar_t* path = nullptr;
  HRESULT hr = api.knownFolderPath(&kDocumentsFolderId, 0, nullptr, &path);
  std::string folder;
  if (SUCCEEDED(hr) && path != nullptr) folder = fromWide(path, wcsnlen(path, kMaxPathUnits));
  if (path != nullptr) api.taskMemFree(path);  // owed even when the call failed
  return folder;
}

}  // namespace

std::string documentsFolder() {
  std::string folder = knownDocumentsFolder();
  if (!folder.empty()) return folder;
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  if (profile != nullptr && profile[0] != L'\0')
    return fromWide(profile, std::wcslen(profile)) + "\\Documents";
  return ".";
}

}  // namespace murmuro
