/*
 * Loads a corpus in one go: the whole file is read and parsed as a JSON list, then its objects are
 * copied field by field into items.
 */
#include "bench/corpus_items.h"

#include <fstream>
#include <iterator>

#include "base/json_text.h"

namespace murmuro::bench {
namespace {

// "2025-01-01T10:00:00Z" as written by the corpus.
Timestamp readStamp(const std::string& s) {
  // Fields are cut at fixed positions and read as UTC, so the text must have exactly this layout.
  return fromCivil(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2)),
                   std::stoi(s.substr(11, 2)), std::stoi(s.substr(14, 2)),
                   std::stoi(s.substr(17, 2)), 0, 0);
}

}  // namespace

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Item> readCorpus(const std::filesystem::path& path, std::size_t n) {
  nlohmann::json list = parseJSON(readAll(path));
  std::vector<Item> items;
  for (const nlohmann::json& j : list) {
    // Tested before adding, so `n` of 0 gives no items.
    if (items.size() == n) break;
    Item item;
    item.key = j["key"];
    item.source = j["source"];
    item.kind = j["kind"];
    item.id = j["id"];
    item.title = j["title"];
    item.start = readStamp(j["start"]);
    item.end = readStamp(j["end"]);
    item.summary = j["summary"];
    // Only this key may be absent; the others are read without a check.
    if (j.contains("actionItems"))
      item.actionItems = j["actionItems"].get<std::vector<std::string>>();
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace murmuro::bench
