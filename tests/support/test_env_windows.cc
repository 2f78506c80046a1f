#include <cstdlib>

#include "base/wide_windows.h"
#include "tests/support/test_env.h"

namespace murmuro::test {

std::optional<std::string> getEnv(const std::string& name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return narrow(value);
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
  // An empty value removes the variable on Windows, which is what unsetting
  // means there.
  _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

}  // namespace murmuro::test
