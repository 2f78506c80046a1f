// The export runner: turns the items the user ticked into files. It checks
// the request, creates the folder, puts the items in time order, builds one
// combined document, one per item or one per local day, renders each in every
// chosen format and writes each result whole under a clean name that
// overwrites nothing. Afterwards it records what it wrote in the folder's
// ledger (export/ledger.h) when the folder has one or the request asks for
// it (KeepLedger, OnlyNew, CommandLine), so a plain export leaves the same
// files as ever; a ledger that cannot be written is reported, never a failed
// export.
//
// It is the only code that writes exported files. Each call reads the items
// it is lent and changes nothing shared, so calls may run on any thread. The
// files are rendered, created and written side by side on a bounded pool
// (parallelInOrder), under names chosen in order first; they are reported in
// that order, and the first that fails stops the export as if they had been
// made one by one.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/timestamp.h"
#include "document/document.h"
#include "export/assemble.h"
#include "sources/item.h"

namespace murmuro {

// The body of the export call, handed whole to the runner.
struct ExportRequest {
  std::vector<std::string> keys;     // "keys": the items, in the page's order
  std::vector<std::string> formats;  // "formats": "docx", "pdf", "md", "txt", "rtf", "json"
  std::string folder;                // "folder": where to save
  std::string layout;                // "layout": "combined", "separate" or "daily"
  std::string from;                  // "from": the fetched range, "2025-03-04"
  std::string to;                    // "to"
  bool frontMatter = false;          // "frontMatter": YAML front matter in Markdown files
  bool onlyNew = false;              // skip items the folder's ledger holds unchanged
  bool commandLine = false;          // a command-line export: dates the ledger's last one
  bool keepLedger = false;           // "ledger": start the folder's ledger if it has none
};

// The full paths written, in the order written, and the error that stopped
// the export, if any: always a Friendly sentence for the user. Files written
// before a failure stay on disk and are listed. Files go format by format,
// and within a format document by document. Format names that no entry of
// the format table knows are skipped without a word. `now` dates the
// combined document's summary line. A file that cannot be written for want
// of room says so ("Couldn't save NAME because the disk is full. Free some
// space and try again."). `write` creates each file from its pieces
// (writePiecesToNewFile; tests pass one that makes a file appear at the name
// first), called for several files at once.
// `notice` is a sentence for the user about files that were written but lack
// something, such as characters no installed font has; empty when none.
// With OnlyNew, `skipped` counts the items left out and `updated` holds the
// keys of items exported before whose content has changed since; when every
// item is left out nothing is written and there is no error. `ledgerProblem`
// is why the ledger could not be read or written, if so.
struct ExportResult {
  std::vector<std::filesystem::path> paths;
  Error error;
  std::string notice;
  std::size_t skipped = 0;
  std::vector<std::string> updated;
  Error ledgerProblem;
};
using NewFileWriter = std::function<Error(const std::filesystem::path&, const FilePieces&)>;
ExportResult exportItems(ItemRefs items, const ExportRequest& request,
                         const Timestamp& now = nowLocal(),
                         const NewFileWriter& write = writePiecesToNewFile);

// Whether `name` is one of the format names above.
bool isKnownFormat(std::string_view name);

// The format names, in the format table's order ("md", "docx", ...).
std::vector<std::string_view> formatNames();

// The bytes of `doc` as a file of `format` ("md", "docx", "pdf", "txt",
// "rtf"; "json" gives an empty item list), or the error "unknown format
// \"name\"" for any other name. Only the Word writer can fail, when its ZIP
// container cannot be built. `unshown`, when given, is increased by the
// characters the file cannot show.
Result<std::string> renderDocument(const Document& doc, std::string_view format,
                                   int* unshown = nullptr);

}  // namespace murmuro
