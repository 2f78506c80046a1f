// Fuzzes the export path whole: items built from the input (fuzz_items.h)
// through exportItems into a folder of its own, in every format, in the
// layout, with the front matter and the record the input picks. Beyond not
// crashing: the export succeeds with one file per format and document (per
// format and item when separate) in the folder and nothing else; the JSON
// files read back as the items, in time order; the Markdown front matter
// parses; the Word files unzip and their XML is sound; the PDF
// cross-reference tables point at their objects; the record names every item
// and exactly the files written.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/utf8.h"
#include "export/export_runner.h"
#include "export/ledger.h"
#include "fuzz/front_matter_read.h"
#include "fuzz/fuzz_items.h"
#include "fuzz/writer_checks.h"

using namespace murmuro;
using namespace murmuro::fuzz;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kAllFormats = {"md", "docx", "pdf", "txt", "rtf", "json"};
constexpr const char* kLayouts[] = {"combined", "separate", "daily"};

// A folder of this process's own under the temporary folder, made once.
const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("murmuro-fuzz-export-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string bytesOf(const fs::path& path) {
  Result<std::string> bytes = readFile(path, 64 << 20);
  if (!bytes.ok()) fail("a file the export listed cannot be read");
  return std::move(*bytes);
}

// The JSON file's items are the exported ones, texts and order kept.
void checkJSON(const std::string& bytes, const std::vector<const Item*>& sorted, bool all) {
  const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
  if (!doc.is_object() || !doc["items"].is_array()) fail("JSON: no item list");
  const nlohmann::json& items = doc["items"];
  if (all && items.size() != sorted.size()) fail("JSON: not every item");
  std::size_t at = 0;  // items appear in time order, each once
  for (const nlohmann::json& j : items) {
    while (at < sorted.size() && sorted[at]->key != j.value("key", "")) ++at;
    if (at == sorted.size()) fail("JSON: an item out of order or unknown");
    const Item& item = *sorted[at++];
    if (j.value("title", "") != item.title || j.value("summary", "") != item.summary ||
        j.value("id", "") != item.id)
      fail("JSON: an item's texts do not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzItems in = itemsFromBytes(data, size);
  if (in.items.empty()) return 0;
  const fs::path folder = scratch() / "out";
  fs::remove_all(folder);

  ExportRequest request;
  request.formats = kAllFormats;
  request.folder = pathToUTF8(folder);
  request.layout = kLayouts[in.flags % 3];
  request.from = "2025-03-01";
  request.to = "2025-03-31";
  request.frontMatter = (in.flags & 4) != 0;
  request.keepLedger = (in.flags & 8) != 0;
  const ItemRefs refs = refsTo(in.items);
  const ExportResult r = exportItems(refs, request, {.now = nowLocal()});
  if (!r.error.ok()) {
    fprintf(stderr, "export: %s\n", r.error.text().c_str());
    fail("the export failed");
  }

  std::vector<const Item*> sorted = refs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Item* a, const Item* b) { return startsBefore(*a, *b); });
  const std::size_t documents = request.layout == "combined"   ? 1
                                : request.layout == "separate" ? refs.size()
                                                               : 0;
  if (documents != 0 && r.paths.size() != documents * kAllFormats.size())
    fail("not one file per format and document");
  std::set<std::string> written;
  for (const fs::path& path : r.paths) {
    if (path.parent_path() != folder) fail("a file outside the folder");
    const std::string name = pathToUTF8(path.filename());
    if (!isValidUTF8(name) || !written.insert(name).second) fail("a file name twice or not UTF-8");
    const std::string bytes = bytesOf(path);
    const std::string ext = pathToUTF8(path.extension());
    if (ext == ".json") checkJSON(bytes, sorted, request.layout == "combined");
    if (ext == ".docx") checkDOCX(bytes);
    if (ext == ".pdf") checkPDF(bytes);
    if ((ext == ".md" || ext == ".txt") && !isValidUTF8(bytes)) fail("text that is not UTF-8");
    if (ext == ".md" && request.frontMatter) (void)readFrontMatter(bytes);
  }

  std::set<std::string> inFolder;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    inFolder.insert(pathToUTF8(e.path().filename()));
  if (request.keepLedger) {
    if (inFolder.erase(std::string(kLedgerName)) != 1) fail("no record in the folder");
    const Ledger ledger = readLedger(folder).ledger;
    std::set<std::string> recorded;
    for (const Item& item : in.items) {
      auto it = ledger.entries.find(item.key);
      if (it == ledger.entries.end()) fail("an item the record lacks");
      recorded.insert(it->second.files.begin(), it->second.files.end());
    }
    if (recorded != written) fail("the record does not name exactly the files written");
  }
  if (inFolder != written) fail("the folder holds other files than those written");
  fs::remove_all(folder);
  return 0;
}
