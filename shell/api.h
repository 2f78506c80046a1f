// What an API handler is given and what it returns. The server reads the
// request, runs the host check and the guard, and writes the returned value
// with writeJSON; handlers never touch the HTTP exchange themselves.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/api_reply.h"
#include "base/context.h"
#include "shell/server.h"

namespace murmuro {

struct ApiRequest {
  std::string body;
  bool bodyOk = true;  // false when reading the body failed (over 8 MiB, or cut off)
  Context ctx = Context::background();  // ends when the client goes away
};

// A reply already written as JSON text (JsonWriter), line feed included, for
// replies with an item list: pieces that make the text one after another
// (a long list need not be copied into one string), shared, so that the
// same bytes can answer many calls without being built or copied again.
using ApiReplyText = std::shared_ptr<const SharedBody>;

}  // namespace murmuro
