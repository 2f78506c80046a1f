// Helpers shared by the tests of the service adapters: the keys of what a
// fetch returned, and the convention of their scripted fake services, where
// a reply text "status:NNN" stands for an error reply with that status.
// Plain functions without state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sources/source.h"

namespace murmuro::test {

// The Key of every item a fetch returned, in order.
inline std::vector<std::string> keys(const FetchResult& r) {
  std::vector<std::string> out;
  for (const Item& item : r.items) out.push_back(item.key);
  return out;
}

// The status that a scripted reply text "status:NNN" asks for, or nothing
// when the text is a reply body to serve as it is.
inline std::optional<int> scriptedStatus(const std::string& reply) {
  if (reply.rfind("status:", 0) != 0) return std::nullopt;
  return std::stoi(reply.substr(7));
}

}  // namespace murmuro::test
