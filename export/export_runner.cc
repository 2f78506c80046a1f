#include "export/export_runner.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "export/assemble.h"
#include "export/file_names.h"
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

// The format table: name, extension, the name in messages and the writer,
// one line per format. A writer adds to `unshown` the characters it could
// not show.
struct Format {
  std::string_view name;
  std::string_view extension;
  std::string_view label;
  Result<std::string> (*write)(const Document&, int& unshown);
};
const Format kFormats[] = {
    {"md", ".md", "MD", [](const Document& d, int&) -> Result<std::string> { return renderMarkdown(d); }},
    {"docx", ".docx", "DOCX", [](const Document& d, int&) -> Result<std::string> { return renderDOCX(d); }},
    {"pdf", ".pdf", "PDF",
     [](const Document& d, int& unshown) -> Result<std::string> {
       int missing = 0;
       std::string bytes = renderPDF(d, &missing);
       unshown += missing;
       return bytes;
     }},
    {"txt", ".txt", "TXT", [](const Document& d, int&) -> Result<std::string> { return renderText(d); }},
    {"rtf", ".rtf", "RTF", [](const Document& d, int&) -> Result<std::string> { return renderRTF(d); }},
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

// One output document and the name of its files without the extension.
struct Job {
  Document doc;
  std::string base;
};

}  // namespace

bool isKnownFormat(std::string_view name) { return findFormat(name) != nullptr; }

Result<std::string> renderDocument(const Document& doc, std::string_view format, int* unshown) {
  const Format* f = findFormat(format);
  if (f == nullptr) return Error::Other("unknown format " + quoted(format));
  int count = 0;
  Result<std::string> bytes = f->write(doc, count);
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
  std::vector<Job> jobs;
  if (request.Layout == "separate") {
    for (const Item& item : items) jobs.push_back(Job{itemDocument(item), separateBaseName(item)});
  } else {
    jobs.push_back(
        Job{combinedDocument(items, request.From, request.To, now), combinedBaseName(request.From, request.To)});
  }

  // Every file to make, in the order they are written.
  struct Task {
    const Format* format;
    const Job* job;
  };
  std::vector<Task> tasks;
  for (const std::string& format : request.Formats) {
    const Format* f = findFormat(format);
    if (f == nullptr) continue;
    for (const Job& job : jobs) tasks.push_back(Task{f, &job});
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
      rendered[i] = task.format->write(task.job->doc, unshownIn[i]);
    });
    std::optional<std::string> failure;
    const std::size_t writtenBefore = result.paths.size();
    for (std::size_t i = 0; i < count && !failure; ++i) {
      Result<std::string> bytes = std::move(*rendered[i]);
      rendered[i].reset();
      unshown += unshownIn[i];
      if (!bytes.ok()) {
        failure = "Couldn't make the " + std::string(tasks[first + i].format->label) + " file: " + bytes.error().text();
      } else {
        failure = writeFile(tasks[first + i], *bytes);
      }
    }
    const std::size_t written = result.paths.size() - writtenBefore;
    std::vector<Error> synced(written);
    parallelFor(written, [&](std::size_t i) { synced[i] = syncFile(result.paths[writtenBefore + i]); });
    // A file that could not be forced to disk is removed, and stops the
    // export like any other file that could not be saved.
    for (std::size_t i = 0; i < written; ++i) {
      if (synced[i].ok()) continue;
      const fs::path path = result.paths[writtenBefore + i];
      std::error_code ignored;  // the file is reported as not saved either way
      fs::remove(path, ignored);
      result.paths.erase(result.paths.begin() + static_cast<std::ptrdiff_t>(writtenBefore + i));
      failure = cannotSave(path, synced[i]);
      break;
    }
    if (failure) return fail(std::move(*failure));
  }
  notice();
  return result;
}

}  // namespace murmuro
