// UTF-16 as the wide-character Windows calls take it, for Windows files
// only (wchar_t is 16 bits there). Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

// UTF-8 to a wide string and back, by the rules of toUTF16 and fromUTF16.
std::wstring wide(std::string_view s);
std::string narrow(std::wstring_view s);

// The value of an environment variable; empty when it is unset.
std::wstring environmentVariable(const wchar_t* name);

}  // namespace murmuro
