#include "export/export_runner.h"

#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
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

  TakenSet taken;
  for (const std::string& format : request.Formats) {
    const Format* f = findFormat(format);
    if (f == nullptr) continue;
    for (const Job& job : jobs) {
      Result<std::string> bytes = renderDocument(job.doc, format, &unshown);
      if (!bytes.ok()) return fail("Couldn't make the " + std::string(f->label) + " file: " + bytes.error().text());
      const std::string plainName = job.base + std::string(f->extension);
      // A file that appears between the check and the write is left alone,
      // and the next free name is tried.
      while (true) {
        Result<fs::path> path = uniquePath(folder, job.base, f->extension, taken);
        if (!path.ok()) {
          logLine("export: " + path.error().text());
          return fail("Couldn't save " + plainName + ". If it's open in another program, close it and try again.");
        }
        Error err = write(*path, *bytes);
        if (err.ok()) {
          result.paths.push_back(*path);
          break;
        }
        if (existsOnDisk(*path)) continue;
        logLine("export: " + err.text());
        const std::string name = pathToUTF8(path->filename());
        if (err.Is(Error::Kind::kDiskFull)) {
          return fail("Couldn't save " + name + " because the disk is full. Free some space and try again.");
        }
        return fail("Couldn't save " + name + ". If it's open in another program, close it and try again.");
      }
    }
  }
  notice();
  return result;
}

}  // namespace murmuro
