#include "export/export_runner.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "base/escapes.h"
#include "base/files.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "export/assemble.h"
#include "base/json_text.h"
#include "export/file_names.h"
#include "export/front_matter.h"
#include "export/ledger.h"
#include "writers/docx_writer.h"
#include "writers/markdown_writer.h"
#include "writers/pdf_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// How many files are forced to disk at once at the end of an export: each
// mostly waits on the disk, which takes many together faster than one by one.
constexpr std::size_t kSyncsAtOnce = 32;

constexpr const char* kUnshownNotice =
    "Some characters could not be shown in the PDF because no installed font has them.";

// One output document, the items it holds and their range, and the name of
// its files without the extension. The document of one item is made where it
// is rendered, on the pool, and dropped after it: an export of many separate
// files never holds all their documents at once.
struct Job {
  std::optional<Document> doc;  // none for the document of one item
  ItemRefs items;
  std::string from, to;
  std::string base;
  bool single = false;  // the document of one item
  int files = 0;        // how many files are made from the document
};

// The job's document, made into `own` for a job of one item. A document
// that gives no other file is also handed over as `spendable`, for a writer
// that drops its parts as it goes.
const Document& documentOf(Job& job, std::optional<Document>& own, Document*& spendable) {
  if (!job.doc) own = itemDocument(*job.items.front());
  Document& doc = job.doc ? *job.doc : *own;
  spendable = own || job.files == 1 ? &doc : nullptr;
  return doc;
}

struct WriteOptions {
  bool frontMatter = false;
  Timestamp now;
};

// A file of one piece.
FilePieces whole(std::string bytes) {
  FilePieces pieces;
  pieces.push_back(std::move(bytes));
  return pieces;
}

Result<FilePieces> writeMarkdown(const Job& job, const Document& doc, Document*,
                                 const WriteOptions& o, int&) {
  std::string text = renderMarkdown(doc);
  if (!o.frontMatter) return whole(std::move(text));
  if (job.single && job.items.size() == 1) return whole(itemFrontMatter(*job.items.front()) + text);
  return whole(collectionFrontMatter(doc.title, job.from, job.to, job.items) + text);
}

// The items as the job reply holds them, with the range and the export time.
Result<FilePieces> writeJSON(const Job& job, const Document&, Document*, const WriteOptions& o,
                             int&) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["from"] = job.from;
  doc["to"] = job.to;
  doc["exported"] = rfc3339(o.now);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Item* item : job.items)
    list.push_back(nlohmann::ordered_json::parse(itemJSONText(*item)));
  doc["items"] = std::move(list);
  return whole(jsonText(doc, 2) + "\n");
}

// The format table: name, extension, the name in messages and the writer,
// one line per format. A writer adds to `unshown` the characters it could
// not show. A PDF's page streams stay pieces of their own, never joined.
struct Format {
  std::string_view name;
  std::string_view extension;
  std::string_view label;
  Result<FilePieces> (*write)(const Job&, const Document&, Document* spendable, const WriteOptions&,
                              int& unshown);
};
const Format kFormats[] = {
    {"md", ".md", "MD", writeMarkdown},
    {"docx", ".docx", "DOCX",
     [](const Job&, const Document& d, Document*, const WriteOptions&, int&) -> Result<FilePieces> {
       Result<std::string> bytes = renderDOCX(d);
       if (!bytes.ok()) return bytes.error();
       return whole(std::move(*bytes));
     }},
    {"pdf", ".pdf", "PDF",
     [](const Job&, const Document& d, Document* spendable, const WriteOptions&,
        int& unshown) -> Result<FilePieces> {
       int missing = 0;
       FilePieces pieces = spendable != nullptr
                               ? renderPDFPieces(std::move(*spendable), nowLocal(), &missing)
                               : renderPDFPieces(d, nowLocal(), &missing);
       unshown += missing;
       return pieces;
     }},
    {"txt", ".txt", "TXT",
     [](const Job&, const Document& d, Document*, const WriteOptions&, int&) -> Result<FilePieces> {
       return whole(renderText(d));
     }},
    {"rtf", ".rtf", "RTF",
     [](const Job&, const Document& d, Document*, const WriteOptions&, int&) -> Result<FilePieces> {
       return whole(renderRTF(d));
     }},
    {"json", ".json", "JSON", writeJSON},
};

const Format* findFormat(std::string_view name) {
  for (const Format& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool existsOnDisk(const fs::path& p) {
  Result<FileStatus> status = fileStatus(p);
  return !status.ok() || status->type != FileType::kMissing;
}

// The documents of a layout, from items in time order. The combined
// documents are assembled side by side, each on the pool when it is the only
// one.
std::vector<Job> jobsFor(const ItemRefs& items, const ExportRequest& request,
                         const Timestamp& now) {
  std::vector<Job> jobs;
  if (request.layout == "separate") {
    for (const Item* item : items)
      jobs.push_back(Job{std::nullopt, {item}, request.from, request.to, {}, true});
    parallelFor(jobs.size(),
                [&](std::size_t j) { jobs[j].base = separateBaseName(*jobs[j].items.front()); });
    return jobs;
  }
  if (request.layout == "daily") {
    // Items without a time share one document under the whole range.
    ItemRefs undated;
    for (std::size_t i = 0; i < items.size();) {
      if (items[i]->start.isZero()) {
        undated.push_back(items[i++]);
        continue;
      }
      const std::string day = dateText(inLocalZone(items[i]->start));
      ItemRefs same;
      while (i < items.size() && !items[i]->start.isZero() &&
             dateText(inLocalZone(items[i]->start)) == day) {
        same.push_back(items[i++]);
      }
      jobs.push_back(Job{std::nullopt, std::move(same), day, day, dailyBaseName(day)});
    }
    if (!undated.empty()) {
      jobs.push_back(Job{std::nullopt, std::move(undated), request.from, request.to,
                         combinedBaseName(request.from, request.to)});
    }
  } else {
    jobs.push_back(Job{std::nullopt, items, request.from, request.to,
                       combinedBaseName(request.from, request.to)});
  }
  parallelFor(jobs.size(), [&](std::size_t j) {
    jobs[j].doc = combinedDocument(jobs[j].items, jobs[j].from, jobs[j].to, now);
  });
  return jobs;
}

// What the ledger learns from an export: each item's hash and the files
// of the documents that hold it.
std::map<std::string, LedgerEntry> ledgerEntries(const std::vector<Job>& jobs,
                                                 const std::vector<std::vector<fs::path>>& written,
                                                 const Timestamp& now) {
  std::map<std::string, LedgerEntry> entries;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    if (written[j].empty()) continue;
    for (const Item* item : jobs[j].items) {
      LedgerEntry& e = entries[item->key];
      e.hash = contentHash(*item);
      e.time = rfc3339(now);
      for (const fs::path& p : written[j]) e.files.push_back(pathToUTF8(p.filename()));
    }
  }
  return entries;
}

}  // namespace

bool isKnownFormat(std::string_view name) { return findFormat(name) != nullptr; }

std::vector<std::string_view> formatNames() {
  std::vector<std::string_view> names;
  for (const Format& f : kFormats) names.push_back(f.name);
  return names;
}

Result<std::string> renderDocument(const Document& doc, std::string_view format, int* unshown) {
  const Format* f = findFormat(format);
  if (f == nullptr) return Error::other("unknown format " + cQuoted(format));
  int count = 0;
  Result<FilePieces> pieces = f->write(Job{}, doc, nullptr, WriteOptions{}, count);
  if (unshown != nullptr) *unshown += count;
  if (!pieces.ok()) return pieces.error();
  return joinPieces(*pieces);
}

ExportResult exportItems(ItemRefs items, const ExportRequest& request, const Timestamp& now,
                         const NewFileWriter& write) {
  ExportResult result;
  int unshown = 0;  // characters a writer could not show, in all files
  // Said also when a later file fails: the files before it are on disk.
  auto notice = [&] {
    if (unshown > 0) result.notice = kUnshownNotice;
  };
  auto fail = [&](std::string sentence) {
    result.error = Error::friendly(std::move(sentence));
    notice();
    return result;
  };
  if (items.empty()) return fail("Tick at least one conversation to save.");
  if (request.formats.empty()) return fail("Choose at least one file type.");
  const std::string folderText(trimSpace(request.folder));
  if (folderText.empty()) return fail("Choose a folder to save into.");

  const fs::path folder = pathFromUTF8(folderText);
  if (Error err = makeFolders(folder)) {
    logLine("export: " + err.text());
    return fail("Couldn't create the folder " + folderText + ". Try choosing a different folder.");
  }

  std::stable_sort(items.begin(), items.end(),
                   [](const Item* a, const Item* b) { return startsBefore(*a, *b); });
  if (request.onlyNew) {
    LedgerRead read = readLedger(folder);
    result.ledgerProblem = read.problem;
    ItemRefs fresh;
    for (const Item* item : items) {
      const Newness n = newness(read.ledger, *item);
      if (n == Newness::kExported) {
        ++result.skipped;
        continue;
      }
      if (n == Newness::kUpdated) result.updated.push_back(item->key);
      fresh.push_back(item);
    }
    items = std::move(fresh);
    if (items.empty()) return result;
  }
  std::vector<Job> jobs = jobsFor(items, request, now);
  std::vector<std::vector<fs::path>> written(jobs.size());
  // Whatever was written goes into the ledger, also when a later file failed.
  const bool keepLedger =
      request.keepLedger || request.onlyNew || request.commandLine || hasLedger(folder);
  auto record = [&] {
    if (!keepLedger) return;
    Error err = recordInLedger(folder, ledgerEntries(jobs, written, now), request.commandLine, now);
    if (err) {
      logLine("export: " + err.text());
      if (result.ledgerProblem.ok()) result.ledgerProblem = err;
    }
  };
  auto failAndRecord = [&](std::string sentence) {
    record();
    return fail(std::move(sentence));
  };
  const WriteOptions options{request.frontMatter, now};

  // Every file to make, in the order they are listed.
  struct Task {
    const Format* format;
    Job* job;
    std::size_t jobIndex;  // in jobs and written
  };
  std::vector<Task> tasks;
  std::vector<WantedName> wanted;
  for (const std::string& format : request.formats) {
    const Format* f = findFormat(format);
    if (f == nullptr) continue;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      tasks.push_back(Task{f, &jobs[j], j});
      wanted.push_back(WantedName{jobs[j].base, f->extension});
    }
  }
  // The names are chosen in order before any file is made, as they would be
  // if each file were written before the next is named. A file whose name
  // cannot be chosen is the last one tried.
  TakenSet taken;
  Mutex takenMu;  // guards taken while the files are made
  const std::vector<Result<fs::path>> names = uniquePaths(folder, wanted, taken);
  tasks.resize(names.size());
  for (const Task& task : tasks) ++task.job->files;

  auto cannotSave = [](const fs::path& path, const Error& err) {
    logLine("export: " + err.text());
    const std::string name = pathToUTF8(path.filename());
    if (err.is(Error::Kind::kDiskFull)) {
      return "Couldn't save " + name + " because the disk is full. Free some space and try again.";
    }
    return "Couldn't save " + name + ". If it's open in another program, close it and try again.";
  };
  // A file that could not be given a name is told of as one not saved.
  auto cannotName = [&](const Task& task, const Error& err) {
    return cannotSave(pathFromUTF8(task.job->base + std::string(task.format->extension)), err);
  };

  // What became of each file: its path once written, or why it was not.
  struct Outcome {
    fs::path path;
    std::optional<std::string> failure;
    int unshown = 0;
  };
  std::vector<Outcome> outcomes(tasks.size());
  auto render = [&](std::size_t i) {
    const Task& task = tasks[i];
    std::optional<Document> own;
    Document* spendable = nullptr;
    const Document& doc = documentOf(*task.job, own, spendable);
    return task.format->write(*task.job, doc, spendable, options, outcomes[i].unshown);
  };
  // Writes the file under its name; a file that appears there between the
  // check and the write is left alone, and the next free name is tried.
  auto writeFile = [&](std::size_t i, const FilePieces& bytes) {
    const Task& task = tasks[i];
    Outcome& outcome = outcomes[i];
    fs::path path = *names[i];
    while (true) {
      Error err = write(path, bytes);
      if (err.ok()) {
        outcome.path = std::move(path);
        return;
      }
      if (!existsOnDisk(path)) {
        outcome.failure = cannotSave(path, err);
        return;
      }
      Result<fs::path> next = [&] {
        MutexLock lock(takenMu);
        return uniquePath(folder, task.job->base, task.format->extension, taken);
      }();
      if (!next.ok()) {
        outcome.failure = cannotName(task, next.error());
        return;
      }
      path = std::move(*next);
    }
  };
  // A file that could not be forced to disk is removed, and stops the export
  // like any other file that could not be saved.
  auto makeDurable = [&]() -> std::optional<std::string> {
    if (result.paths.empty()) return std::nullopt;
    std::vector<Error> synced(result.paths.size());
    {
      BackgroundWork syncing(std::min(kSyncsAtOnce, result.paths.size()));
      for (std::size_t i = 0; i < result.paths.size(); ++i) {
        syncing.add([&, i] { synced[i] = syncFile(result.paths[i]); });
      }
    }
    std::optional<std::string> failure;
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < result.paths.size(); ++i) {
      const fs::path& path = result.paths[i];
      if (synced[i].ok()) {
        kept.push_back(path);
        continue;
      }
      (void)removeFile(path);  // the file is reported as not saved either way
      for (std::vector<fs::path>& paths : written) std::erase(paths, path);
      if (!failure) failure = cannotSave(path, synced[i]);
    }
    result.paths = std::move(kept);
    if (Error err = syncFolder(folder); !err.ok()) logLine("export: " + err.text());
    return failure;
  };

  // Each file is rendered, created and written on the pool, side by side
  // with the others and under the name chosen for it, and its outcome taken
  // in order: the first that failed stops the export, and files made after
  // it are removed again. The files' bytes are handed to the system as they
  // are written; at the end all are forced to disk side by side, and the
  // folder once. (Forcing each file while the next are created makes every
  // creation wait on the disk.)
  std::optional<std::string> failure;
  std::size_t listed = 0;  // outcomes taken
  parallelInOrder(
      tasks.size(),
      [&](std::size_t i) {
        const Result<FilePieces> bytes = render(i);
        if (!bytes.ok()) {
          outcomes[i].failure = "Couldn't make the " + std::string(tasks[i].format->label) +
                                " file: " + bytes.error().text();
        } else if (!names[i].ok()) {
          outcomes[i].failure = cannotName(tasks[i], names[i].error());
        } else {
          writeFile(i, *bytes);
        }
      },
      [&](std::size_t i) {
        Outcome& outcome = outcomes[i];
        ++listed;
        unshown += outcome.unshown;
        if (outcome.failure) {
          failure = std::move(outcome.failure);
          return false;
        }
        result.paths.push_back(outcome.path);
        written[tasks[i].jobIndex].push_back(outcome.path);
        return true;
      });
  for (std::size_t i = listed; i < outcomes.size(); ++i) {
    if (!outcomes[i].path.empty()) (void)removeFile(outcomes[i].path);
  }
  if (std::optional<std::string> lost = makeDurable()) failure = std::move(lost);
  if (failure) return failAndRecord(std::move(*failure));
  notice();
  record();
  return result;
}

}  // namespace murmuro
