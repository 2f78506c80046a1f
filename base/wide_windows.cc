/*
 * Copies UTF-16 units one for one between string types, and reads environment variables.
 */
#include "base/wide_windows.h"

#include <windows.h>

#include "base/utf8.h"

namespace murmuro {

std::wstring wide(std::string_view s) {
  std::u16string u = toUTF16(s);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view s) { return fromUTF16(std::u16string(s.begin(), s.end())); }

std::wstring environmentVariable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  // The first call's size counts the closing null, the second's result does not, so this drops it.
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

}  // namespace murmuro
