#include "export/file_names.h"

#include <cstdio>

#include "base/ascii.h"
#include "base/files.h"
#include "base/parallel.h"
#include "base/timestamp.h"
#include "base/utf8.h"
#include "writers/case_and_width.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

bool isForbiddenInName(char32_t c) {
  return c < 0x20 || std::u32string_view(U"<>:\"/\\|?*").find(c) != std::u32string_view::npos;
}

// Characters that show nothing yet change what a name looks like: the
// direction marks, embeddings, overrides and isolates (U+202E can make
// "txt.exe" show as "exe.txt"), and invisible formatting: soft hyphen,
// zero-width space, word joiner and invisible operators, byte-order mark,
// interlinear annotation marks. Zero-width (non-)joiners stay: scripts and
// emoji need them.
bool isInvisible(char32_t c) {
  return c == 0x00AD || c == 0x061C || c == 0x180E || c == 0x200B || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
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
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// "2025-03-04 0915 ": the local start, or nothing when the start is unknown.
std::string datePrefix(const Item& item) {
  if (item.start.isZero()) return "";
  CivilTime c = civilOf(inLocalZone(item.start));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d ", c.year, c.month, c.day, c.hour,
                c.minute);
  return buf;
}

}  // namespace

std::string safeFileName(std::string_view text) {
  std::u32string cleaned;
  bool pendingSpace = false;
  for (char32_t c : toCodePoints(text)) {
    if (isInvisible(c)) continue;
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

std::string separateBaseName(const Item& item) {
  std::string name =
      item.title.starts_with(item.source + " ") ? item.title : item.source + " - " + item.title;
  return safeFileName(datePrefix(item) + name);
}

std::string combinedBaseName(std::string_view from, std::string_view to) {
  std::string name = "Conversation summaries";
  if (!from.empty() && !to.empty()) {
    name += ' ';
    name += from;
    if (from != to) {
      name += " to ";
      name += to;
    }
  }
  return safeFileName(name);
}

std::string dailyBaseName(std::string_view day) {
  return safeFileName(std::string(day) + " Conversation summaries");
}

namespace {

// `folder`/`base``extension`, with " (n)" before the extension from 2 on.
fs::path candidatePath(const fs::path& folder, std::string_view base, std::string_view extension,
                       int n) {
  std::string name(base);
  if (n > 1) name += " (" + std::to_string(n) + ")";
  name += extension;
  return folder / pathFromUTF8(name);
}

// Whether a candidate is free: nothing of its name on disk (`missing`) and
// not taken before, compared by `key` (its text in upper case). Takes it if so.
bool takeIfFree(bool missing, std::string key, TakenSet& taken) {
  return missing && taken.insert(std::move(key)).second;
}

// Names that differ only in letter case, in any script, are one name on
// the file systems of Windows and macOS.
std::string takenKey(const fs::path& candidate) { return upperCase(pathToUTF8(candidate)); }

}  // namespace

namespace {

// Takes the names already in `folder`, so that a name differing from one of
// them only in letter case is not chosen where the file system tells them
// apart (Linux), as one where it does not would refuse it.
void takeNamesInFolder(const fs::path& folder, TakenSet& taken) {
  for (const std::string& name : namesInFolder(folder))
    taken.insert(takenKey(folder / pathFromUTF8(name)));
}

Result<fs::path> firstFree(const fs::path& folder, std::string_view base,
                           std::string_view extension, TakenSet& taken) {
  constexpr int kMaxNumber = 9999;
  for (int n = 1; n <= kMaxNumber; ++n) {
    const fs::path candidate = candidatePath(folder, base, extension, n);
    Result<FileStatus> status = fileStatus(candidate);
    if (!status.ok()) return status.error().wrap("checking " + pathToUTF8(candidate));
    if (takeIfFree(status->type == FileType::kMissing, takenKey(candidate), taken)) {
      return candidate;
    }
  }
  return Error::other("no free name for " + std::string(base) + std::string(extension));
}

}  // namespace

Result<fs::path> uniquePath(const fs::path& folder, std::string_view base,
                            std::string_view extension, TakenSet& taken) {
  takeNamesInFolder(folder, taken);
  return firstFree(folder, base, extension, taken);
}

std::vector<Result<fs::path>> uniquePaths(const fs::path& folder,
                                          std::span<const WantedName> wanted, TakenSet& taken) {
  // The plain names, their keys and whether they are missing on disk are
  // found side by side; only the taking is done in order.
  struct Plain {
    fs::path path;
    std::string key;
    bool missing = false;
  };
  std::vector<Plain> plain(wanted.size());
  takeNamesInFolder(folder, taken);
  parallelFor(wanted.size(), [&](std::size_t i) {
    Plain& p = plain[i];
    p.path = candidatePath(folder, wanted[i].base, wanted[i].extension, 1);
    p.key = takenKey(p.path);
    Result<FileStatus> status = fileStatus(p.path);
    p.missing = status.ok() && status->type == FileType::kMissing;
  });
  std::vector<Result<fs::path>> paths;
  paths.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (takeIfFree(plain[i].missing, std::move(plain[i].key), taken)) {
      paths.push_back(std::move(plain[i].path));
      continue;
    }
    paths.push_back(firstFree(folder, wanted[i].base, wanted[i].extension, taken));
    if (!paths.back().ok()) break;
  }
  return paths;
}

}  // namespace murmuro
