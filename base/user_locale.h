// The locale the user has chosen for the computer, behind one seam with a
// POSIX and a Windows implementation: on Linux the first of LC_ALL,
// LC_CTYPE and LANG that is set (the order fontconfig takes its default
// language in), on Windows the user's default locale. Thread-safe.
#pragma once

#include <string>

namespace murmuro {

// The locale's name as the system gives it ("zh_TW.UTF-8", "zh-TW", "C");
// empty when none is set.
std::string userLocale();

}  // namespace murmuro
