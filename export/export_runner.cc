#include "export/export_runner.h"

#include <cstdio>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/utf8.h"
#include "export/assemble.h"
#include "writers/docx_writer.h"
#include "writers/markdown_writer.h"
#include "writers/pdf_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// The format table: name, extension and writer, one line per format.
struct Format {
  std::string_view name;
  std::string_view extension;
  Result<std::string> (*write)(const Document&);
};
const Format kFormats[] = {
    {"md", ".md", [](const Document& d) -> Result<std::string> { return renderMarkdown(d); }},
    {"docx", ".docx", [](const Document& d) -> Result<std::string> { return renderDOCX(d); }},
    {"pdf", ".pdf", [](const Document& d) -> Result<std::string> { return renderPDF(d); }},
    {"txt", ".txt", [](const Document& d) -> Result<std::string> { return renderText(d); }},
    {"rtf", ".rtf", [](const Document& d) -> Result<std::string> { return renderRTF(d); }},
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

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isForbiddenInName(char32_t c) {
  return c < 0x20 || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

constexpr std::size_t kMaxNameBytes = 240;

void dropTrailingDotsAndSpaces(std::u32string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// Windows refuses device names as file names also with an extension after
// them ("nul.notes.md" is the device NUL), so the part before the first full
// stop is what counts.
bool isReservedDeviceName(std::u32string_view name) {
  std::string stem = upperASCII(fromCodePoints(name.substr(0, name.find('.'))));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// "2025-03-04 0915 ": the local start, or nothing when the start is unknown.
std::string datePrefix(const Item& item) {
  if (item.Start.isZero()) return "";
  CivilTime c = civilOf(inLocalZone(item.Start));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d ", c.year, c.month, c.day, c.hour, c.minute);
  return buf;
}

std::string separateBaseName(const Item& item) {
  std::string name = item.Title.starts_with(item.Source + " ") ? item.Title : item.Source + " - " + item.Title;
  return safeFileName(datePrefix(item) + name);
}

std::string combinedBaseName(const ExportRequest& r) {
  std::string name = "Conversation summaries";
  if (!r.From.empty() && !r.To.empty()) {
    name += " " + r.From;
    if (r.From != r.To) name += " to " + r.To;
  }
  return safeFileName(name);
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

Result<std::string> renderDocument(const Document& doc, std::string_view format) {
  const Format* f = findFormat(format);
  if (f == nullptr) return Error::Other("unknown format " + quoted(format));
  return f->write(doc);
}

std::string safeFileName(std::string_view text) {
  std::u32string cleaned;
  bool pendingSpace = false;
  for (char32_t c : toCodePoints(text)) {
    if (isForbiddenInName(c) || isUnicodeSpace(c)) {
      pendingSpace = !cleaned.empty();
      continue;
    }
    if (pendingSpace) cleaned.push_back(' ');
    pendingSpace = false;
    cleaned.push_back(c);
  }
  dropTrailingDotsAndSpaces(cleaned);
  if (cleaned.size() > 90) {
    cleaned.resize(90);
    dropTrailingDotsAndSpaces(cleaned);
  }
  // Linux and macOS file systems allow 255 bytes of UTF-8 per name, which 90
  // characters of CJK text or emoji exceed; leave room for " (9999).docx".
  std::size_t bytes = fromCodePoints(cleaned).size();
  if (bytes > kMaxNameBytes) {
    while (bytes > kMaxNameBytes) {
      std::string last;
      appendUTF8(last, cleaned.back());
      bytes -= last.size();
      cleaned.pop_back();
    }
    dropTrailingDotsAndSpaces(cleaned);
  }
  if (isReservedDeviceName(cleaned)) cleaned.insert(cleaned.begin(), '_');
  if (cleaned.empty()) return "summary";
  return fromCodePoints(cleaned);
}

Result<fs::path> uniquePath(const fs::path& folder, std::string_view base, std::string_view extension,
                            TakenSet& taken) {
  constexpr int kMaxNumber = 9999;
  for (int n = 1; n <= kMaxNumber; ++n) {
    std::string name(base);
    if (n > 1) name += " (" + std::to_string(n) + ")";
    name += extension;
    const fs::path candidate = folder / pathFromUTF8(name);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(candidate, ec).type();
    if (type == fs::file_type::none) {
      return Error::Other("checking " + pathToUTF8(candidate) + ": " + ec.message());
    }
    if (type != fs::file_type::not_found) continue;
    if (!taken.insert(lowerASCII(pathToUTF8(candidate))).second) continue;
    return candidate;
  }
  return Error::Other("no free name for " + std::string(base) + std::string(extension));
}

ExportResult exportItems(std::vector<Item> items, const ExportRequest& request, const Timestamp& now) {
  ExportResult result;
  auto fail = [&](std::string sentence) {
    result.error = Error::Friendly(std::move(sentence));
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
    jobs.push_back(Job{combinedDocument(items, request.From, request.To, now), combinedBaseName(request)});
  }

  TakenSet taken;
  for (const std::string& format : request.Formats) {
    const Format* f = findFormat(format);
    if (f == nullptr) continue;
    for (const Job& job : jobs) {
      Result<std::string> bytes = renderDocument(job.doc, format);
      if (!bytes.ok()) return fail("Couldn't make the " + upperASCII(format) + " file: " + bytes.error().text());
      const std::string plainName = job.base + std::string(f->extension);
      // A file that appears between the check and the write is left alone,
      // and the next free name is tried.
      while (true) {
        Result<fs::path> path = uniquePath(folder, job.base, f->extension, taken);
        if (!path.ok()) {
          logLine("export: " + path.error().text());
          return fail("Couldn't save " + plainName + ". If it's open in another program, close it and try again.");
        }
        Error err = writeNewFile(*path, *bytes);
        if (err.ok()) {
          result.paths.push_back(*path);
          break;
        }
        if (existsOnDisk(*path)) continue;
        logLine("export: " + err.text());
        return fail("Couldn't save " + pathToUTF8(path->filename()) +
                    ". If it's open in another program, close it and try again.");
      }
    }
  }
  return result;
}

}  // namespace murmuro
