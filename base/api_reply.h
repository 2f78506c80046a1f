// The value an API handler answers with, whichever folder the handler lives
// in; the server writes it with the reply escaping of base/json_text.h.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace murmuro {

// Replies built as maps hold their members in byte order of the keys (build
// them as nlohmann::json and convert); replies built from records keep the
// record's field order.
using ApiReply = nlohmann::ordered_json;

// {"error": text}: how a handler reports a problem the user is to read.
ApiReply errorReply(std::string text);

}  // namespace murmuro
