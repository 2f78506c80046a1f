/*
 * Treats a variable set to empty text like an unset one and tries the next.
 */
#include <cstdlib>

#include "base/user_locale.h"

namespace murmuro {

std::string userLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace murmuro
