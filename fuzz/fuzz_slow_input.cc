// Hunts for inputs that take super-linear time: a slice of the input is
// repeated up to about 500 KB and fed to the Markdown reader and the JSON
// readers; any one call that spends more than three seconds of its thread's
// processor time aborts the run. Processor time, not wall time: the run
// shares the machine with the other targets, and a quadratic case at this
// size takes minutes, not seconds.
//
// Input layout: byte 0 and 1 give the slice's start and length within the
// rest, byte 2 a prefix length kept before the repetition.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "document/markdown.h"
#include "sources/bee.h"
#include "sources/fieldy.h"
#include "sources/json_read.h"
#include "sources/pocket.h"
#include "tests/support/json_views.h"

using namespace murmuro;

namespace {

constexpr size_t kTarget = 500 * 1024;

std::chrono::nanoseconds threadTime() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

template <typename F>
void timed(const char* what, F&& f) {
  const auto start = threadTime();
  f();
  const auto took = threadTime() - start;
  if (took > std::chrono::seconds(3)) {
    fprintf(stderr, "slow input: %s took %lld ms\n", what,
            static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const size_t start = data[0] % rest.size();
  const size_t len = std::max<size_t>(1, data[1] % (rest.size() - start + 1));
  const size_t prefixLen = std::min<size_t>(data[2], start);
  const std::string_view slice = rest.substr(start, len);

  std::string text(rest.substr(0, prefixLen));
  while (text.size() + slice.size() <= kTarget) text += slice;
  text += rest.substr(start + len);

  timed("parseMarkdown", [&] { (void)parseMarkdown(text, 0); });
  timed("parseInline", [&] { (void)parseInline(text); });
  timed("titleFrom", [&] { (void)titleFrom(text, "Untitled"); });
  timed("parseJSON", [&] { (void)parseJSON(text); });
  std::optional<JsonReply> reply;
  timed("JsonReply::read", [&] { reply = JsonReply::read(text); });
  // The readers also meet long plain strings.
  if (!reply) reply = test::replyOf(nlohmann::json(repairedUTF8(text)));
  const JsonView v = reply->root();
  timed("parseTime", [&] { (void)parseTime(v); });
  timed("actionText", [&] { (void)actionText(v); });
  timed("fieldyItem", [&] { (void)fieldyItem(v); });
  timed("pocketItem", [&] { (void)pocketItem(v); });
  timed("beeConversation", [&] { (void)beeConversation(v); });
  timed("beeDaily", [&] { (void)beeDaily(v); });
  return 0;
}
