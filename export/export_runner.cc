#include "export/export_runner.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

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

constexpr const char* kUnshownNotice =
    "Some characters could not be shown in the PDF because no installed font has them.";

// One output document, the items it holds and their range, and the name of
// its files without the extension.
struct Job {
  Document doc;
  std::vector<Item> items;
  std::string from, to;
  std::string base;
  bool single = false;  // the document of one item
};

struct WriteOptions {
  bool frontMatter = false;
  Timestamp now;
};

Result<std::string> writeMarkdown(const Job& job, const WriteOptions& o, int&) {
  std::string text = renderMarkdown(job.doc);
  if (!o.frontMatter) return text;
  if (job.single && job.items.size() == 1) return itemFrontMatter(job.items.front()) + text;
  return collectionFrontMatter(job.doc.Title, job.from, job.to, job.items) + text;
}

// The items as the job reply holds them, with the range and the export time.
Result<std::string> writeJSON(const Job& job, const WriteOptions& o, int&) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["from"] = job.from;
  doc["to"] = job.to;
  doc["exported"] = rfc3339(o.now);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Item& item : job.items)
    list.push_back(nlohmann::ordered_json::parse(itemJSONText(item)));
  doc["items"] = std::move(list);
  return jsonText(doc, 2) + "\n";
}

// The format table: name, extension, the name in messages and the writer,
// one line per format. A writer adds to `unshown` the characters it could
// not show.
struct Format {
  std::string_view name;
  std::string_view extension;
  std::string_view label;
  Result<std::string> (*write)(const Job&, const WriteOptions&, int& unshown);
};
const Format kFormats[] = {
    {"md", ".md", "MD", writeMarkdown},
    {"docx", ".docx", "DOCX",
     [](const Job& j, const WriteOptions&, int&) { return renderDOCX(j.doc); }},
    {"pdf", ".pdf", "PDF",
     [](const Job& j, const WriteOptions&, int& unshown) -> Result<std::string> {
       int missing = 0;
       std::string bytes = renderPDF(j.doc, &missing);
       unshown += missing;
       return bytes;
     }},
    {"txt", ".txt", "TXT",
     [](const Job& j, const WriteOptions&, int&) -> Result<std::string> {
       return renderText(j.doc);
     }},
    {"rtf", ".rtf", "RTF",
     [](const Job& j, const WriteOptions&, int&) -> Result<std::string> {
       return renderRTF(j.doc);
     }},
    {"json", ".json", "JSON", writeJSON},
};

const Format* findFormat(std::string_view name) {
  for (const Format& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The name in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool existsOnDisk(const fs::path& p) {
  Result<FileStatus> status = fileStatus(p);
  return !status.ok() || status->type != FileType::kMissing;
}

// The documents of a layout, from items in time order, which the combined
// document keeps rather than copies.
std::vector<Job> jobsFor(std::vector<Item> items, const ExportRequest& request,
                         const Timestamp& now) {
  std::vector<Job> jobs;
  if (request.Layout == "separate") {
    for (const Item& item : items) {
      jobs.push_back(
          Job{itemDocument(item), {item}, request.From, request.To, separateBaseName(item), true});
    }
    return jobs;
  }
  if (request.Layout == "daily") {
    // Items without a time share one document under the whole range.
    std::vector<Item> undated;
    for (std::size_t i = 0; i < items.size();) {
      if (items[i].Start.isZero()) {
        undated.push_back(items[i++]);
        continue;
      }
      const std::string day = dateText(inLocalZone(items[i].Start));
      std::vector<Item> same;
      while (i < items.size() && !items[i].Start.isZero() &&
             dateText(inLocalZone(items[i].Start)) == day) {
        same.push_back(items[i++]);
      }
      Document doc = combinedDocument(same, day, day, now);
      jobs.push_back(Job{std::move(doc), std::move(same), day, day, dailyBaseName(day)});
    }
    if (!undated.empty()) {
      Document doc = combinedDocument(undated, request.From, request.To, now);
      jobs.push_back(Job{std::move(doc), std::move(undated), request.From, request.To,
                         combinedBaseName(request.From, request.To)});
    }
    return jobs;
  }
  Document doc = combinedDocument(items, request.From, request.To, now);
  jobs.push_back(Job{std::move(doc), std::move(items), request.From, request.To,
                     combinedBaseName(request.From, request.To)});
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
    for (const Item& item : jobs[j].items) {
      LedgerEntry& e = entries[item.Key];
      e.hash = contentHash(item);
      e.time = rfc3339(now);
      for (const fs::path& p : written[j]) e.files.push_back(pathToUTF8(p.filename()));
    }
  }
  return entries;
}

}  // namespace

bool isKnownFormat(std::string_view name) { return findFormat(name) != nullptr; }

Result<std::string> renderDocument(const Document& doc, std::string_view format, int* unshown) {
  const Format* f = findFormat(format);
  if (f == nullptr) return Error::Other("unknown format " + quoted(format));
  int count = 0;
  Result<std::string> bytes = f->write(Job{doc, {}, {}, {}, {}}, WriteOptions{}, count);
  if (unshown != nullptr) *unshown += count;
  return bytes;
}

ExportResult exportItems(std::vector<Item> items, const ExportRequest& request,
                         const Timestamp& now, const NewFileWriter& write) {
  ExportResult result;
  int unshown = 0;  // characters a writer could not show, in all files
  // Said also when a later file fails: the files before it are on disk.
  auto notice = [&] {
    if (unshown > 0) result.notice = kUnshownNotice;
  };
  auto fail = [&](std::string sentence) {
    result.error = Error::Friendly(std::move(sentence));
    notice();
    return result;
  };
  if (items.empty()) return fail("Tick at least one conversation to save.");
  if (request.Formats.empty()) return fail("Choose at least one file type.");
  const std::string folderText(trimSpace(request.Folder));
  if (folderText.empty()) return fail("Choose a folder to save into.");

  const fs::path folder = pathFromUTF8(folderText);
  if (Error err = makeFolders(folder)) {
    logLine("export: " + err.text());
    return fail("Couldn't create the folder " + folderText + ". Try choosing a different folder.");
  }

  sortItems(items);
  if (request.OnlyNew) {
    LedgerRead read = readLedger(folder);
    result.ledgerProblem = read.problem;
    std::vector<Item> fresh;
    for (Item& item : items) {
      const Newness n = newness(read.ledger, item);
      if (n == Newness::kExported) {
        ++result.skipped;
        continue;
      }
      if (n == Newness::kUpdated) result.updated.push_back(item.Key);
      fresh.push_back(std::move(item));
    }
    items = std::move(fresh);
    if (items.empty()) return result;
  }
  const std::vector<Job> jobs = jobsFor(std::move(items), request, now);
  std::vector<std::vector<fs::path>> written(jobs.size());
  // Whatever was written goes into the ledger, also when a later file failed.
  const bool keepLedger =
      request.KeepLedger || request.OnlyNew || request.CommandLine || hasLedger(folder);
  auto record = [&] {
    if (!keepLedger) return;
    Error err = recordInLedger(folder, ledgerEntries(jobs, written, now), request.CommandLine, now);
    if (err) {
      logLine("export: " + err.text());
      if (result.ledgerProblem.ok()) result.ledgerProblem = err;
    }
  };
  auto failAndRecord = [&](std::string sentence) {
    record();
    return fail(std::move(sentence));
  };
  const WriteOptions options{request.FrontMatter, now};

  // Every file to make, in the order they are written.
  struct Task {
    const Format* format;
    const Job* job;
    std::size_t jobIndex;  // in jobs and written
  };
  std::vector<Task> tasks;
  for (const std::string& format : request.Formats) {
    const Format* f = findFormat(format);
    if (f == nullptr) continue;
    for (std::size_t j = 0; j < jobs.size(); ++j) tasks.push_back(Task{f, &jobs[j], j});
  }

  // The files' bytes are made side by side, a few per core at a time so
  // that only those are held in memory, then created and written one by one
  // in order; the written files are forced to disk side by side, and the
  // folder's new names once, at the end.
  struct SyncAtEnd {
    const fs::path& folder;
    const ExportResult& result;
    ~SyncAtEnd() {
      if (result.paths.empty()) return;
      if (Error err = syncFolder(folder); !err.ok()) logLine("export: " + err.text());
    }
  } syncAtEnd{folder, result};
  auto cannotSave = [](const fs::path& path, const Error& err) {
    logLine("export: " + err.text());
    const std::string name = pathToUTF8(path.filename());
    if (err.Is(Error::Kind::kDiskFull)) {
      return "Couldn't save " + name + " because the disk is full. Free some space and try again.";
    }
    return "Couldn't save " + name + ". If it's open in another program, close it and try again.";
  };
  TakenSet taken;
  // Writes the task's file under the first free name; the sentence for the
  // user when that fails.
  auto writeFile = [&](const Task& task, const std::string& bytes) -> std::optional<std::string> {
    const std::string_view extension = task.format->extension;
    const std::string& base = task.job->base;
    // A file that appears between the check and the write is left alone,
    // and the next free name is tried.
    while (true) {
      Result<fs::path> path = uniquePath(folder, base, extension, taken);
      if (!path.ok()) {
        logLine("export: " + path.error().text());
        return "Couldn't save " + base + std::string(extension) +
               ". If it's open in another program, close it and try again.";
      }
      Error err = write(*path, bytes);
      if (err.ok()) {
        result.paths.push_back(*path);
        written[task.jobIndex].push_back(*path);
        return std::nullopt;
      }
      if (existsOnDisk(*path)) continue;
      return cannotSave(*path, err);
    }
  };

  const std::size_t window = 4 * workerCount();
  for (std::size_t first = 0; first < tasks.size(); first += window) {
    const std::size_t count = std::min(window, tasks.size() - first);
    std::vector<std::optional<Result<std::string>>> rendered(count);
    std::vector<int> unshownIn(count, 0);
    parallelFor(count, [&](std::size_t i) {
      const Task& task = tasks[first + i];
      rendered[i] = task.format->write(*task.job, options, unshownIn[i]);
    });
    std::optional<std::string> failure;
    const std::size_t writtenBefore = result.paths.size();
    for (std::size_t i = 0; i < count && !failure; ++i) {
      Result<std::string> bytes = std::move(*rendered[i]);
      rendered[i].reset();
      unshown += unshownIn[i];
      if (!bytes.ok()) {
        failure = "Couldn't make the " + std::string(tasks[first + i].format->label) +
                  " file: " + bytes.error().text();
      } else {
        failure = writeFile(tasks[first + i], *bytes);
      }
    }
    const std::size_t newFiles = result.paths.size() - writtenBefore;
    std::vector<Error> synced(newFiles);
    parallelFor(newFiles,
                [&](std::size_t i) { synced[i] = syncFile(result.paths[writtenBefore + i]); });
    // A file that could not be forced to disk is removed, and stops the
    // export like any other file that could not be saved.
    for (std::size_t i = 0; i < newFiles; ++i) {
      if (synced[i].ok()) continue;
      const fs::path path = result.paths[writtenBefore + i];
      (void)removeFile(path);  // the file is reported as not saved either way
      result.paths.erase(result.paths.begin() + static_cast<std::ptrdiff_t>(writtenBefore + i));
      for (std::vector<fs::path>& paths : written) std::erase(paths, path);
      failure = cannotSave(path, synced[i]);
      break;
    }
    if (failure) return failAndRecord(std::move(*failure));
  }
  notice();
  record();
  return result;
}

}  // namespace murmuro
