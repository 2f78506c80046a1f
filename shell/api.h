// What an API handler is given and what it returns. The server reads the
// request, runs the host check and the guard, and writes the returned value
// with writeJSON; handlers never touch the HTTP exchange themselves.
#pragma once

#include <string>

#include "base/api_reply.h"
#include "base/context.h"

namespace murmuro {

struct ApiRequest {
  std::string body;
  bool bodyOk = true;  // false when reading the body failed (over 8 MiB, or cut off)
  Context ctx = Context::background();  // ends when the client goes away
};

}  // namespace murmuro
