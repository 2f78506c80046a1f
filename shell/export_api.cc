#include "shell/export_api.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/files.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "desktop/desktop.h"
#include "shell/environment.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\'); }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A network path (\\server\share) counts as absolute on Windows even
// where the standard library does not recognise it as one.
bool isAbsolute(std::string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  return pathFromUTF8(path).is_absolute();
}

// USERPROFILE is the home folder on Windows (where HOME, if set at all,
// belongs to some other tool); HOME everywhere else.
std::optional<std::string> homeFolder() {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    std::optional<std::string> v = environmentVariable(name);
    if (v && !v->empty()) return v;
  }
  return std::nullopt;
}

// `base` and `rest` joined with one separator between them and cleaned:
// repeated separators, "." and ".." resolved, no trailing separator.
std::string joinClean(const std::string& base, std::string_view rest) {
  fs::path joined = (pathFromUTF8(base) / pathFromUTF8(rest).relative_path()).lexically_normal();
  if (joined.filename().empty() && joined.has_relative_path()) joined = joined.parent_path();
  return pathToUTF8(joined);
}

// $NAME and ${NAME} replaced by the variable's value. A "$" that starts
// neither form is kept as typed.
std::string expandVariables(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '$' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const bool braced = s[i + 1] == '{';
    const std::size_t start = braced ? i + 2 : i + 1;
    std::size_t end = start;
    while (end < s.size() && isNameChar(s[end])) ++end;
    if (end == start || (braced && (end == s.size() || s[end] != '}'))) {
      out += s[i];
      continue;
    }
    out += environmentVariable(s.substr(start, end - start)).value_or("");
    i = braced ? end : end - 1;
  }
  return out;
}

// A member that must be text when present; null counts as absent.
bool readText(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readTextList(const nlohmann::json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const nlohmann::json& v : *it) {
    if (!v.is_string()) return false;
    out.push_back(v.get<std::string>());
  }
  return true;
}

// The one text member of a small body, empty when the body does not parse.
std::string bodyText(const ApiRequest& req, const char* key) {
  std::string out;
  if (!req.bodyOk) return out;
  nlohmann::json body = firstJSONValue(req.body);
  if (body.is_object()) readText(body, key, out);
  return out;
}

ApiReply errorReply(const std::string& message) {
  ApiReply reply;
  reply["error"] = message;
  return reply;
}

}  // namespace

std::optional<ExportRequest> readExportRequest(std::string_view text) {
  nlohmann::json body = firstJSONValue(text);
  if (!body.is_object()) return std::nullopt;
  ExportRequest r;
  bool ok = readTextList(body, "keys", r.Keys) && readTextList(body, "formats", r.Formats) &&
            readText(body, "folder", r.Folder) && readText(body, "layout", r.Layout) &&
            readText(body, "from", r.From) && readText(body, "to", r.To);
  if (!ok) return std::nullopt;
  return r;
}

std::vector<std::string> baseNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (std::string_view p : paths) {
    while (!p.empty() && isSeparator(p.back())) p.remove_suffix(1);
    std::size_t i = p.size();
    while (i > 0 && !isSeparator(p[i - 1])) --i;
    names.emplace_back(p.substr(i));
  }
  return names;
}

std::string expandFolder(std::string_view typed) {
  std::string_view t = trimSpace(typed);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  std::string folder(t);
  if (folder.starts_with('~')) {
    if (std::optional<std::string> home = homeFolder()) folder = joinClean(*home, std::string_view(folder).substr(1));
  }
  folder = expandVariables(folder);
  if (folder.empty() || isAbsolute(folder)) return folder;
  return joinClean(documentsFolder(), folder);
}

ApiReply handleExport(App& app, const ApiRequest& req) {
  std::optional<ExportRequest> parsed = req.bodyOk ? readExportRequest(req.body) : std::nullopt;
  if (!parsed) return errorReply("Couldn't read the request.");
  ExportRequest request = std::move(*parsed);
  request.Folder = expandFolder(request.Folder);

  std::vector<Item> items;
  {
    std::lock_guard<std::mutex> lock(app.mu);
    for (const std::string& key : request.Keys) {
      if (auto it = app.items.find(key); it != app.items.end()) items.push_back(it->second);
    }
  }
  ExportResult result = exportItems(std::move(items), request);

  // Remembered even when the export failed, so the page offers the same
  // choices next time. A settings file that cannot be written is no reason
  // to report a successful export as failed.
  app.settings->update([&](Settings& s) {
    s.OutputFolder = request.Folder;
    s.Formats = request.Formats;
    s.Layout = request.Layout;
  });

  std::vector<std::string> written;
  for (const fs::path& p : result.paths) written.push_back(pathToUTF8(p));
  // Members in byte order of their keys.
  ApiReply reply;
  if (!result.error.ok()) reply["error"] = errMessage(result.error);
  reply["files"] = baseNames(written);
  reply["folder"] = request.Folder;
  return reply;
}

ApiReply handlePickFolder(App&, const ApiRequest& req) {
  Result<std::string> chosen = pickFolder(expandFolder(bodyText(req, "start")));
  if (!chosen.ok()) return errorReply("Sorry, " + chosen.error().text() + ".");
  ApiReply reply;
  reply["folder"] = *chosen;
  return reply;
}

ApiReply handleOpenFolder(App&, const ApiRequest& req) {
  const std::string folder = expandFolder(bodyText(req, "folder"));
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(pathFromUTF8(folder), ec)) {
    return errorReply("That folder doesn't exist yet. It's created when you save.");
  }
  if (!openFolder(folder).ok()) return errorReply("Couldn't open the folder.");
  ApiReply reply;
  reply["ok"] = true;
  return reply;
}

}  // namespace murmuro
