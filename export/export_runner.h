// The export runner: turns the items the user ticked into files. It checks
// the request, creates the folder, takes the folder's lock, puts the items in
// time order, builds one combined document, one per item or one per local
// day, renders each in every chosen format and writes each result whole
// under a clean name that overwrites nothing. Afterwards it records what it
// wrote in the folder's record (export/ledger.h) when the folder has one or
// the request asks for it (KeepLedger, OnlyNew, CommandLine), so a plain
// export leaves the same files as ever.
//
// Files are whole or absent: each is written under a temporary name in the
// folder, forced to disk, then moved to its name without replacing anything,
// and only files that got there are recorded. An export killed part-way
// leaves at most temporary files, which the next export into the folder
// removes.
//
// It is the only code that writes exported files. Each call reads the items
// it is lent and changes nothing shared, so calls may run on any thread. The
// files are rendered, created and written side by side on a bounded pool
// (parallelInOrder), under names chosen in order first; they are reported in
// that order, and the first that fails stops the export as if they had been
// made one by one.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "base/timestamp.h"
#include "document/document.h"
#include "export/assemble.h"
#include "export/hide_details.h"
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
  // Files shaped for a notes folder (export/path_templates.h): folders and
  // names of separate and daily files, notes names (with the front matter's
  // lists), action items as task lines, and the front matter's tags.
  std::string folderTemplate;     // "folderTemplate"
  std::string nameTemplate;       // "nameTemplate"
  bool notesNames = false;        // "notesNames"
  bool taskLines = false;         // "taskLines"
  std::vector<std::string> tags;  // "tags"
  HideChoice hide;                // "hide": the personal details to hide; none by default
};

// The full paths written, in the order written, and the error that stopped
// the export, if any: a Friendly sentence for the user, or a cancellation
// when the options' `stop` ended first. Files written before a failure stay
// on disk and are listed. Files go format by format,
// and within a format document by document. Format names that no entry of
// the format table knows are skipped without a word, and a format asked
// twice is written once. A file that cannot be written for want of room
// says so ("Couldn't save NAME because the disk is full. Free some space and
// try again.").
// `notice` is a sentence for the user about files that were written but lack
// something, such as characters no installed font has, or that are drawn
// with another font than the one a damaged font file would have given
// (naming the font); empty when none.
// With OnlyNew, an item is written in each format of which the folder's
// record lists no file of it that is still in the folder, or in every
// format when its content changed; `skipped` counts the items left out
// whole and `updated` holds the keys of items exported before whose content has
// changed since; when every item is left out nothing is written and there
// is no error. A file the export would write that already holds exactly its
// bytes under its plain name is taken into the record instead (counted in
// `adopted`), as a folder of an earlier version's files has them.
// `ledgerProblem` is why the record could not be read; `recordError` why
// what was written could not be recorded, a failure of its own.
// With details to hide, every file (and every name made from a title) is
// made from the items with them hidden; `hidden` counts what was hidden in
// the items written, by kind, and `hiddenItems` how many of them had any.
// `hidingChanged` holds the keys of `updated` that the folder holds with
// details shown where they are hidden now, or the other way round.
struct ExportResult {
  std::vector<std::filesystem::path> paths;
  Error error;
  std::string notice;
  std::size_t skipped = 0;
  std::size_t adopted = 0;
  std::vector<std::string> updated;
  Error ledgerProblem;
  Error recordError;
  HiddenCounts hidden;
  std::size_t hiddenItems = 0;
  std::vector<std::string> hidingChanged;
};

// How long an export waits for another export into the same folder.
inline constexpr std::chrono::milliseconds kFolderLockWait = std::chrono::minutes(10);

// The seams and the clock of an export. `now` dates the documents and the
// record; `write` creates each file from its pieces (writePiecesToNewFile;
// tests pass one that fails, or makes a file appear at a name), called for
// several files at once with each file's temporary path; `progress`, when
// set, is told that the export waits for another one into the folder, which
// it does up to `lockWait`. Once `stop` has ended (the program is closing)
// no other file is begun: those begun are finished, made durable, moved to
// their names and recorded as ever, and the result's error is cancelled.
using NewFileWriter = std::function<Error(const std::filesystem::path&, const FilePieces&)>;
struct ExportOptions {
  Timestamp now = nowLocal();
  NewFileWriter write = writePiecesToNewFile;
  std::function<void(const std::string&)> progress;
  std::chrono::milliseconds lockWait = kFolderLockWait;
  Context stop = Context::background();
};
ExportResult exportItems(ItemRefs items, const ExportRequest& request,
                         const ExportOptions& options = {});

// What a folder lacks of items for the formats asked, by the rule that
// OnlyNew follows: the keys of items new to it (in some format), of those
// changed since, and for items it holds in some of the formats but not all,
// sentences such as "3 have Markdown but no PDF yet." `hasLedger` says
// whether the folder keeps a record at all. With details to hide, the items
// are compared as an export would write them; `hidingNote` says how many of
// the changed ones the folder holds with details shown where they are hidden
// now, or the other way round ("2 were saved with personal details shown,
// so they count as changed."), empty when none.
struct FolderNews {
  std::vector<std::string> fresh;
  std::vector<std::string> updated;
  std::vector<std::string> partly;
  bool hasLedger = false;
  std::string hidingNote;
};
FolderNews newInFolder(ItemRefs items, const std::vector<std::string>& formats,
                       const std::filesystem::path& folder, const HideChoice& hide = {});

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
