/*
 * Asks Windows for the name in UTF-16 and returns it as UTF-8.
 */
#include <windows.h>

#include "base/user_locale.h"
#include "base/wide_windows.h"

namespace murmuro {

std::string userLocale() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0) return "";
  return narrow(name);
}

}  // namespace murmuro
