// How long a service reply takes to become items.
//
// First, by reply size: decoding the reply text as the service client does
// (JsonReply) and reading every conversation with fieldyItem, for a normal
// page of 50 conversations and for replies far larger than any page, with
// the time of the library's tree (parseJSON) of the same text for
// comparison. Replies of bare identifiers show how the decoder's cost grows
// with the number of objects.
//
// Then, given the corpus that bench/corpus.py writes, the real path: its
// items as the conversations of one Fieldy reply, served by a fake Fieldy
// over a loopback socket and fetched by a FieldySource, end to end and in
// parts (the transfer alone, the decoding of the body as the client does it,
// the reading of every conversation, the sort of the items), each the median
// of several runs.
//
// Usage: bench_service_replies [CORPUS.json]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "base/json_writer.h"
#include "bench/bench_util.h"
#include "sources/api_client.h"
#include "sources/fieldy.h"
#include "sources/http_transport.h"
#include "sources/json_view.h"
#include "tests/support/fake_http_server.h"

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

void bySize() {
  std::printf("%-20s %12s %12s %12s %14s\n", "conversations", "bytes", "decode ms", "read ms",
              "parseJSON ms");
  for (auto [n, bare] : {std::pair{50, false},
                         {1000, false},
                         {5000, false},
                         {20000, false},
                         {5000, true},
                         {20000, true}}) {
    const std::string text = reply(n, bare);
    const int runs = n <= 1000 ? 15 : 3;
    std::optional<JsonReply> value;
    const double decode = medianMs(runs, [&] { value = JsonReply::read(text); });
    const double read = medianMs(runs, [&, wanted = n] {
      int kept = 0;
      for (JsonView c : value->root().member("items")) kept += fieldyItem(c).has_value();
      if (kept != wanted) std::printf("unexpected: %d of %d read\n", kept, wanted);
    });
    const double library = medianMs(runs, [&] { (void)parseJSON(text); });
    std::string label = std::to_string(n) + (bare ? " (ids only)" : "");
    std::printf("%-20s %12zu %12.2f %12.2f %14.2f\n", label.c_str(), text.size(), decode, read,
                library);
  }
}

// The corpus's items as one Fieldy reply: one conversation per item, its
// summary as Markdown under "summary", its action items as "tasks".
std::string fieldyReply(const nlohmann::json& corpus) {
  std::string text;
  JsonWriter out(text);
  out.beginObject();
  out.key("items");
  out.beginArray();
  for (const nlohmann::json& item : corpus) {
    out.beginObject();
    for (auto [name, member] :
         {std::pair{"id", "id"}, {"startTime", "start"}, {"endTime", "end"}, {"title", "title"}}) {
      out.key(name);
      out.string(item[member].get_ref<const std::string&>());
    }
    out.key("summary");
    out.beginObject();
    out.key("markdown");
    out.string(item["summary"].get_ref<const std::string&>());
    out.endObject();
    out.key("locked");
    out.boolean(false);
    out.key("tasks");
    out.beginArray();
    for (const nlohmann::json& action : item.value("actionItems", nlohmann::json::array()))
      out.string(action.get_ref<const std::string&>());
    out.endArray();
    out.endObject();
  }
  out.endArray();
  out.key("hasMore");
  out.boolean(false);
  out.endObject();
  return text;
}

void realPath(const char* corpusPath) {
  std::ifstream in(corpusPath, std::ios::binary);
  nlohmann::json corpus =
      parseJSON(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  if (!corpus.is_array()) {
    std::printf("unexpected: %s is not a corpus\n", corpusPath);
    return;
  }
  const std::string body = fieldyReply(corpus);
  const std::size_t n = corpus.size();
  test::FakeHttpServer server;
  server.setHandler([&body](const test::SeenRequest&) { return test::FakeReply::json(body); });
  const Timestamp from = fromCivil(2000, 1, 1, 0, 0, 0, 0, 0);
  const Timestamp to = fromCivil(2100, 1, 1, 0, 0, 0, 0, 0);
  constexpr int kRuns = 5;

  std::vector<Item> items;
  const double total = medianMs(kRuns, [&] {
    FieldySource source("key", server.address());
    FetchResult r = source.fetch(Context::background(), from, to, {});
    if (!r.err.ok() || r.items.size() != n) std::printf("unexpected: %s\n", r.err.text().c_str());
    items = std::move(r.items);
  });

  std::unique_ptr<HttpTransport> http = newHttpTransport();
  std::string received;
  const double transfer = medianMs(kRuns, [&] {
    received =
        http->get(Context::background(), server.address() + "/conversations", {}).response.body;
  });
  // The reader works in the reply's own bytes, as the client hands them
  // over; the copies for each run are made before.
  std::vector<std::string> bodies(kRuns, received);
  std::optional<JsonReply> value;
  const double decode = medianMs(
      kRuns, [&, run = 0]() mutable { value = JsonReply::read(std::move(bodies[run++])); });
  const double read = medianMs(kRuns, [&] {
    std::size_t kept = 0;
    for (JsonView c : value->root().member("items")) kept += fieldyItem(c).has_value();
    if (kept != n) std::printf("unexpected: %zu of %zu read\n", kept, n);
  });
  const bench::Clock::time_point sorting = bench::Clock::now();
  std::stable_sort(items.begin(), items.end(), startsBefore);
  const double sort = bench::msSince(sorting);
  std::printf("fieldy fetch, %zu items in one reply of %.1f MB: %.1f ms end to end\n", n,
              body.size() / 1e6, total);
  std::printf("  parts: transfer %.1f ms, decode %.1f ms, read %.1f ms, sort %.1f ms\n", transfer,
              decode, read, sort);
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) {
  murmuro::bySize();
  if (argc > 1) murmuro::realPath(argv[1]);
  return 0;
}
