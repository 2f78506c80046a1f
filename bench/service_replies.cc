// How long a service reply takes to become items: decoding the reply text
// with parseJSON and reading every conversation with fieldyItem, for a
// normal page of 50 conversations and for replies far larger than any page.
//
// Prints, per reply size, the reply's bytes, the decoding time and the
// reading time (median of several runs), and the decoding time of the same
// text without the nesting limit, for comparison. Replies of bare
// identifiers show how the decoder's cost grows with the number of objects.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "bench/bench_util.h"
#include "sources/fieldy.h"

namespace murmuro {
namespace {

using bench::medianMs;

// A page of full conversations, or of bare identifiers when `bare`.
std::string reply(int conversations, bool bare) {
  std::string text = R"({"items":[)";
  for (int i = 0; i < conversations; ++i) {
    if (i > 0) text += ',';
    text += R"({"id":"c)" + std::to_string(i) + '"';
    if (!bare) {
      text += R"(,"startTime":"2024-03-01T09:30:00+10:00","endTime":1709285400,)"
              R"("title":"","summary":{"markdown":"## Weekly catch-up\n- one\n- two"},)"
              R"("tasks":["Call Sam",{"text":"Book the room"}])";
    }
    text += '}';
  }
  text += R"(],"nextCursor":"next","hasMore":true})";
  return text;
}

}  // namespace
}  // namespace murmuro

int main() {
  using namespace murmuro;
  std::printf("%-20s %12s %12s %12s %14s\n", "conversations", "bytes", "decode ms", "read ms",
              "unlimited ms");
  for (auto [n, bare] : {std::pair{50, false},
                         {1000, false},
                         {5000, false},
                         {20000, false},
                         {5000, true},
                         {20000, true}}) {
    std::string text = reply(n, bare);
    int runs = n <= 1000 ? 15 : 3;
    nlohmann::json value;
    double decode = medianMs(runs, [&] { value = parseJSON(text); });
    double read = medianMs(runs, [&, wanted = n] {
      int kept = 0;
      for (const auto& c : value["items"]) kept += fieldyItem(c).has_value();
      if (kept != wanted) std::printf("unexpected: %d of %d read\n", kept, wanted);
    });
    double unlimited = medianMs(runs, [&] { value = nlohmann::json::parse(text, nullptr, false); });
    std::string label = std::to_string(n) + (bare ? " (ids only)" : "");
    std::printf("%-20s %12zu %12.2f %12.2f %14.2f\n", label.c_str(), text.size(), decode, read,
                unlimited);
  }
  return 0;
}
