/*
 * Builds the one-member object that carries a handler's problem text.
 */
#include "base/api_reply.h"

namespace murmuro {

ApiReply errorReply(std::string text) {
  ApiReply reply = ApiReply::object();
  reply["error"] = std::move(text);
  return reply;
}

}  // namespace murmuro
