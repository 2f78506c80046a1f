#include <cstdlib>

#include "base/utf8.h"
#include "tests/support/test_env.h"

namespace murmuro::test {
namespace {

std::wstring wide(const std::string& s) {
  std::u16string u = toUTF16(s);
  return std::wstring(u.begin(), u.end());
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  std::wstring w(value);
  return fromUTF16(std::u16string(w.begin(), w.end()));
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  // An empty value removes the variable on Windows, which is what unsetting
  // means there.
  _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

}  // namespace murmuro::test
