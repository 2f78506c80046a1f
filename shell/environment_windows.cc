/*
 * Wraps _wgetenv, converting names to UTF-16 on the way in and values to UTF-8 on the way out.
 */
#include <cstdlib>

#include "base/utf8.h"
#include "shell/environment.h"

namespace murmuro {

std::optional<std::string> environmentVariable(std::string_view name) {
  std::u16string wide = toUTF16(name);
  const wchar_t* value = _wgetenv(reinterpret_cast<const wchar_t*>(wide.c_str()));
  if (value == nullptr) return std::nullopt;
  return fromUTF16(reinterpret_cast<const char16_t*>(value));
}

std::optional<std::string> tildeFolder() {
  // Order matters: HOME is read only when USERPROFILE is unset or empty.
  for (const char* name : {"USERPROFILE", "HOME"}) {
    std::optional<std::string> v = environmentVariable(name);
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

}  // namespace murmuro
