#include "export/export_runner.h"

#include <cstdio>
#include <map>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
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
  for (const Item& item : job.items) list.push_back(toJSON(item));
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
    {"docx", ".docx", "DOCX", [](const Job& j, const WriteOptions&, int&) { return renderDOCX(j.doc); }},
    {"pdf", ".pdf", "PDF",
     [](const Job& j, const WriteOptions&, int& unshown) -> Result<std::string> {
       int missing = 0;
       std::string bytes = renderPDF(j.doc, &missing);
       unshown += missing;
       return bytes;
     }},
    {"txt", ".txt", "TXT",
     [](const Job& j, const WriteOptions&, int&) -> Result<std::string> { return renderText(j.doc); }},
    {"rtf", ".rtf", "RTF",
     [](const Job& j, const WriteOptions&, int&) -> Result<std::string> { return renderRTF(j.doc); }},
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
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// The documents of a layout, from items in time order.
std::vector<Job> jobsFor(const std::vector<Item>& items, const ExportRequest& request, const Timestamp& now) {
  std::vector<Job> jobs;
  if (request.Layout == "separate") {
    for (const Item& item : items) {
      jobs.push_back(Job{itemDocument(item), {item}, request.From, request.To, separateBaseName(item), true});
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
      while (i < items.size() && !items[i].Start.isZero() && dateText(inLocalZone(items[i].Start)) == day) {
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
  jobs.push_back(Job{std::move(doc), items, request.From, request.To, combinedBaseName(request.From, request.To)});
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

ExportResult exportItems(std::vector<Item> items, const ExportRequest& request, const Timestamp& now,
                         const NewFileWriter& write) {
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
  const std::vector<Job> jobs = jobsFor(items, request, now);
  std::vector<std::vector<fs::path>> written(jobs.size());
  // Whatever was written goes into the ledger, also when a later file failed.
  const bool keepLedger = request.KeepLedger || request.OnlyNew || request.CommandLine || hasLedger(folder);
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

  TakenSet taken;
  for (const std::string& format : request.Formats) {
    const Format* f = findFormat(format);
    if (f == nullptr) continue;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const Job& job = jobs[j];
      Result<std::string> bytes = f->write(job, options, unshown);
      if (!bytes.ok()) {
        return failAndRecord("Couldn't make the " + std::string(f->label) + " file: " + bytes.error().text());
      }
      const std::string plainName = job.base + std::string(f->extension);
      // A file that appears between the check and the write is left alone,
      // and the next free name is tried.
      while (true) {
        Result<fs::path> path = uniquePath(folder, job.base, f->extension, taken);
        if (!path.ok()) {
          logLine("export: " + path.error().text());
          return failAndRecord("Couldn't save " + plainName +
                               ". If it's open in another program, close it and try again.");
        }
        Error err = write(*path, *bytes);
        if (err.ok()) {
          result.paths.push_back(*path);
          written[j].push_back(*path);
          break;
        }
        if (existsOnDisk(*path)) continue;
        logLine("export: " + err.text());
        const std::string name = pathToUTF8(path->filename());
        if (err.Is(Error::Kind::kDiskFull)) {
          return failAndRecord("Couldn't save " + name + " because the disk is full. Free some space and try again.");
        }
        return failAndRecord("Couldn't save " + name + ". If it's open in another program, close it and try again.");
      }
    }
  }
  notice();
  record();
  return result;
}

}  // namespace murmuro
