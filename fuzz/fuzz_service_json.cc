// Fuzzes the reading of a service reply and every item builder on the
// value read, as the service client reads a reply. The reply must read as
// exactly what the library's reader makes of the same repaired text (or
// not at all when that refuses it), and an item must come out with valid
// UTF-8 in every text field and serialise without throwing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "base/utf8.h"
#include "sources/bee.h"
#include "sources/fieldy.h"
#include "sources/json_read.h"
#include "sources/pocket.h"
#include "tests/support/json_views.h"

using namespace murmuro;

namespace {

void checkText(const std::string& s) {
  if (validUTF8(s) != s) abort();
}

void checkItem(const Item& it) {
  checkText(it.id);
  checkText(it.title);
  checkText(it.shortSummary);
  checkText(it.summary);
  checkText(it.note);
  for (const std::string& a : it.actionItems) checkText(a);
  std::string json;
  JsonWriter out(json);
  writeItemJSON(out, it);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json expected = parseJSON(repairedUTF8(text));
  const std::optional<JsonReply> reply = JsonReply::read(std::string(text));
  if (reply.has_value() == expected.is_discarded()) abort();
  if (!reply) return 0;
  const JsonView v = reply->root();
  if (test::tree(v) != expected) abort();

  (void)parseTime(v);
  (void)actionText(v);
  checkText(titleFrom(asString(v), "Untitled"));
  if (v.isObject()) {
    for (const auto& [name, member] : v.membersByName()) {
      (void)parseTime(member);
      (void)actionText(member);
    }
  }

  if (std::optional<Item> it = fieldyItem(v)) checkItem(*it);
  checkItem(pocketItem(v));
  (void)summarizationList(v);
  checkItem(beeConversation(v));
  checkItem(beeDaily(v));
  return 0;
}
