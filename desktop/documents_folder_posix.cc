// The Documents folder on Linux: the XDG_DOCUMENTS_DIR line of the user-dirs
// file, else ~/Documents, else ".". The file is read here rather than asking
// the xdg-user-dir tool, so start-up runs no child process and no shell ever
// sees the file's contents.
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "desktop/desktop.h"
#include "desktop/xdg_posix.h"

namespace murmuro {
namespace {

bool consume(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

void skipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// The folder that one line sets, for a line of the form
//   XDG_DOCUMENTS_DIR="$HOME/some folder"   or   XDG_DOCUMENTS_DIR="/absolute"
// with backslash escapes inside the quotes, as xdg-user-dirs writes it.
// Anything else (comments, other folders, values in another form) gives
// std::nullopt.
std::optional<std::string> documentsFromLine(std::string_view line,
                                             const std::filesystem::path& home) {
  skipBlanks(line);
  if (!consume(line, "XDG_DOCUMENTS_DIR")) return std::nullopt;
  skipBlanks(line);
  if (!consume(line, "=")) return std::nullopt;
  skipBlanks(line);
  if (!consume(line, "\"")) return std::nullopt;

  std::string folder;
  if (consume(line, "$HOME")) {
    if (home.empty() || (!line.starts_with('/') && !line.starts_with('"'))) return std::nullopt;
    folder = home.string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  } else if (!line.starts_with('/')) {
    return std::nullopt;
  }
  for (;;) {
    if (line.empty()) return std::nullopt;  // no closing quote
    char c = line.front();
    line.remove_prefix(1);
    if (c == '"') break;
    if (c == '\\') {
      if (line.empty()) return std::nullopt;
      c = line.front();
      line.remove_prefix(1);
    }
    folder += c;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The last line that sets the Documents folder wins, as with a shell that
// sources the file.
std::optional<std::string> documentsFromUserDirs(std::string_view text,
                                                 const std::filesystem::path& home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto folder = documentsFromLine(line, home)) found = std::move(folder);
  }
  return found;
}

}  // namespace

std::string documentsFolder() {
  std::filesystem::path home = homeFolder();
  std::filesystem::path config = xdgBaseFolder("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    std::filesystem::path file = config / "user-dirs.dirs";
    if (Result<std::string> text = readFile(file); text.ok()) {
      if (auto folder = documentsFromUserDirs(*text, home)) return *folder;
    }
  }
  if (!home.empty()) return (home / "Documents").string();
  return ".";
}

}  // namespace murmuro
