// Keys and tokens in the form the settings file keeps them: the bytes that
// protectBytes (desktop/protect.h) makes of the key's UTF-8 text, as
// standard padded base64 with no prefix or marker. Only the current user
// account can turn such a text back into the key.
//
// Stateless; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

// The stored form of `clear`; the empty text for an empty key, without
// asking the system. On failure, the protection's error (with the system's
// own text).
Result<std::string> protectString(std::string_view clear);

// The key that `stored` protects, or the empty text when it is empty, not
// valid base64, or cannot be unprotected (another account, other entropy,
// changed bytes): an unreadable key is treated as never saved. When `why`
// is given, it receives the reason a non-empty `stored` gave no key.
std::string unprotectString(std::string_view stored, Error* why = nullptr);

}  // namespace murmuro
