#include "shell/export_api.h"

#include <algorithm>
#include <filesystem>

#include "base/ascii.h"
#include "base/files.h"
#include "base/free_memory.h"
#include "base/json_text.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "desktop/desktop.h"
#include "export/export_runner.h"
#include "shell/environment.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) {
  return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\');
}

bool isNameChar(char c) { return isAsciiLetterOrDigit(c) || c == '_'; }

// A network path (\\server\share) counts as absolute on Windows even
// where the standard library does not recognise it as one.
bool isAbsolute(std::string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  return pathFromUTF8(path).is_absolute();
}

// `base` and `rest` joined with one separator between them and cleaned:
// repeated separators, "." and ".." resolved, no trailing separator.
std::string joinClean(const std::string& base, std::string_view rest) {
  fs::path joined = (pathFromUTF8(base) / pathFromUTF8(rest).relative_path()).lexically_normal();
  if (joined.filename().empty() && joined.has_relative_path()) joined = joined.parent_path();
  return pathToUTF8(joined);
}

// $NAME, ${NAME} and %NAME% replaced by the variable's value. A "$" or "%"
// that starts none of these forms is kept as typed. An unset (or empty)
// $NAME would vanish and send the files somewhere the user never meant, so
// it is refused with the variable as typed; an unset %NAME% stays as typed,
// as Windows' own command processor leaves it, so that a folder such as
// "Sales %Q1% notes" keeps working.
Result<std::string> expandVariables(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char mark = s[i];
    if ((mark != '$' && mark != '%') || i + 1 == s.size()) {
      out += mark;
      continue;
    }
    const bool braced = mark == '$' && s[i + 1] == '{';
    const std::size_t start = braced ? i + 2 : i + 1;
    std::size_t end = start;
    while (end < s.size() && isNameChar(s[end])) ++end;
    const bool closed = mark == '$' ? !braced || (end < s.size() && s[end] == '}')
                                    : end < s.size() && s[end] == '%';
    if (end == start || !closed) {
      out += mark;
      continue;
    }
    const std::size_t last = mark == '$' && !braced ? end - 1 : end;  // the form's last character
    std::optional<std::string> value = environmentVariable(s.substr(start, end - start));
    if ((!value || value->empty()) && mark == '%') {
      out += s.substr(i, last + 1 - i);
      i = last;
      continue;
    }
    if (!value || value->empty()) {
      return Error::friendly("The folder uses " + std::string(s.substr(i, last + 1 - i)) +
                             ", which isn't set on this computer.");
    }
    out += *value;
    i = last;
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

bool readBool(const nlohmann::json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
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

// {"conversations", "details", "kinds": {"card", "email", "iban", "phone",
// "words"}, "sentence"}: what is hidden in how many items, by kind, and in
// words for the user.
nlohmann::json hiddenJSON(const HiddenCounts& counts, std::size_t conversations) {
  nlohmann::json kinds = nlohmann::json::object();
  for (std::size_t k = 0; k < kDetailKindCount; ++k)
    kinds[std::string(kindName(static_cast<DetailKind>(k)))] = counts.byKind[k];
  return {{"conversations", conversations},
          {"details", counts.total()},
          {"kinds", kinds},
          {"sentence", hiddenSentence(counts, conversations)}};
}

// The choice that a body's "hide" names, with its "hideWords" or else the
// saved words and names: the page sends those it shows, which a save of the
// settings may not have stored yet.
HideChoice hideChoiceIn(const nlohmann::json& body, const Settings& settings) {
  std::vector<std::string> names;
  std::string words;
  if (body.is_object()) {
    (void)readTextList(body, "hide", names);
    (void)readText(body, "hideWords", words);
  }
  return hideChoiceOf(names, words.empty() ? settings.hideWords : std::move(words));
}

}  // namespace

std::optional<ExportRequest> readExportRequest(std::string_view text) {
  nlohmann::json body = firstJSONValue(text);
  if (!body.is_object()) return std::nullopt;
  ExportRequest r;
  bool ok = readTextList(body, "keys", r.keys) && readTextList(body, "formats", r.formats) &&
            readText(body, "folder", r.folder) && readText(body, "layout", r.layout) &&
            readText(body, "from", r.from) && readText(body, "to", r.to) &&
            readBool(body, "frontMatter", r.frontMatter) &&
            readBool(body, "ledger", r.keepLedger) &&
            readText(body, "folderTemplate", r.folderTemplate) &&
            readText(body, "nameTemplate", r.nameTemplate) &&
            readBool(body, "notesNames", r.notesNames) &&
            readBool(body, "taskLines", r.taskLines) && readTextList(body, "tags", r.tags);
  std::vector<std::string> hide;
  std::string words;
  if (!ok || !readTextList(body, "hide", hide) || !readText(body, "hideWords", words))
    return std::nullopt;
  r.hide = hideChoiceOf(hide, std::move(words));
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

Result<std::string> expandFolder(std::string_view typed) {
  std::string_view t = trimSpace(typed);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  std::string folder(t);
  // A folder that exists as written (one the page remembered, say, with a
  // "$" in its name) is that folder.
  if (!folder.empty()) {
    std::string literal = isAbsolute(folder) ? folder : joinClean(documentsFolder(), folder);
    if (isFolder(pathFromUTF8(literal))) return literal;
  }
  if (folder.starts_with('~')) {
    if (std::optional<std::string> home = tildeFolder())
      folder = joinClean(*home, std::string_view(folder).substr(1));
  }
  Result<std::string> expanded = expandVariables(folder);
  if (!expanded.ok()) return expanded;
  folder = std::move(*expanded);
  if (!folder.empty() && !isAbsolute(folder)) folder = joinClean(documentsFolder(), folder);
  // Made as typed, such a folder could be neither opened nor removed.
  if (std::string why = unusableFolderName(folder); !why.empty()) return Error::friendly(why);
  return folder;
}

ApiReply handleExport(App& app, const ApiRequest& req) {
  const App::RunningExport running(app);
  std::optional<ExportRequest> parsed = req.bodyOk ? readExportRequest(req.body) : std::nullopt;
  if (!parsed) return errorReply("Couldn't read the request.");
  ExportRequest request = std::move(*parsed);
  Result<std::string> folder = expandFolder(request.folder);
  if (!folder.ok()) {
    ApiReply reply = errorReply(errMessage(folder.error()));
    reply["files"] = nlohmann::json::array();
    reply["folder"] = std::string(trimSpace(request.folder));
    return reply;
  }
  request.folder = std::move(*folder);
  if (request.hide.wordLines.empty()) request.hide.wordLines = app.settings->get().hideWords;

  const LentItems items = app.itemsFor(request.keys);
  // The documents are the most an export holds: what earlier calls freed
  // (a fetch's replies, this request's JSON) goes back to the system first,
  // rather than stay resident under them, and what the documents held goes
  // back once they are written, rather than stay resident while the program
  // waits for the next call.
  releaseFreeMemory();
  // Quitting stops the export after the files it has begun, and waits for it.
  ExportResult result = exportItems(items.refs, request, {.stop = app.quit});
  if (std::find(request.formats.begin(), request.formats.end(), "pdf") != request.formats.end()) {
    // A PDF's pool threads free many of the small blocks its placing thread
    // made, and each keeps hundreds of them for itself, holding pages of
    // that heap: ending the threads gave back 15 MiB after 10,000 items,
    // and the pages of the font files 13 more. (After Word files, ending
    // them left 5 to 13 MiB more: what a thread gives back as it ends falls
    // into the free top of its own heap, which no trim reaches.)
    app.giveBackAfterPdf();
  } else {
    releaseFreeMemory();
  }

  // Remembered even when the export failed, so the page offers the same
  // choices next time; only what a later start can read back: known
  // formats, each once, and a folder the platform can name. A settings file
  // that cannot be written is no reason to report a successful export as
  // failed, so it is only logged.
  Error saved = app.settings->update([&](Settings& s) {
    if (fitsPathLimit(request.folder)) s.outputFolder = request.folder;
    s.formats.clear();
    for (const std::string& format : request.formats) {
      if (isKnownFormat(format) &&
          std::find(s.formats.begin(), s.formats.end(), format) == s.formats.end()) {
        s.formats.push_back(format);
      }
    }
    s.layout =
        request.layout == "separate" || request.layout == "daily" ? request.layout : "combined";
    s.frontMatter = request.frontMatter;
    // The switch is remembered, and the kinds it hid; switched off, the
    // kinds stay as they were for the next time it is on.
    s.hideDetails = !hiddenKindNames(request.hide).empty();
    if (s.hideDetails) s.hideShown = shownKindNames(request.hide);
  });
  if (!saved.ok()) logLine("export: remembering the choices: " + saved.text());

  std::vector<std::string> written;
  for (const fs::path& p : result.paths) written.push_back(pathToUTF8(p));
  // Members in byte order of their keys.
  ApiReply reply;
  if (!result.error.ok()) reply["error"] = errMessage(result.error);
  reply["files"] = baseNames(written);
  reply["folder"] = request.folder;
  if (DetailHider(request.hide).active())
    reply["hidden"] = hiddenJSON(result.hidden, result.hiddenItems);
  // What became of the folder's record is told beside the files, which
  // were written either way.
  std::string notice = result.notice;
  auto add = [&](const std::string& line) { notice += (notice.empty() ? "" : " ") + line; };
  if (result.ledgerProblem) add("The folder's export record: " + result.ledgerProblem.text() + ".");
  if (result.recordError) {
    add("Couldn't save the folder's export record, so Select only new will offer these items "
        "again.");
  }
  if (!notice.empty()) reply["notice"] = notice;
  return reply;
}

ApiReply handleHidden(App& app, const ApiRequest& req) {
  nlohmann::json body = req.bodyOk ? firstJSONValue(req.body) : nlohmann::json();
  std::vector<std::string> keys;
  if (!body.is_object() || !readTextList(body, "keys", keys))
    return errorReply("Couldn't read the request.");
  const DetailHider hider(hideChoiceIn(body, app.settings->get()));
  const LentItems items = app.itemsFor(keys);
  std::vector<HiddenCounts> counts(items.refs.size());
  if (hider.active()) {
    parallelFor(items.refs.size(),
                [&](std::size_t i) { counts[i] = hider.countIn(*items.refs[i]); });
  }
  HiddenCounts total;
  std::size_t conversations = 0;
  for (const HiddenCounts& c : counts) {
    total += c;
    if (c.total() > 0) ++conversations;
  }
  return hiddenJSON(total, conversations);
}

HideChoice requestedHiding(App& app, const ApiRequest& req) {
  if (!req.bodyOk) return {};
  return hideChoiceIn(firstJSONValue(req.body), app.settings->get());
}

ApiReply handlePickFolder(App&, const ApiRequest& req) {
  // A start folder that names an unset variable opens the dialog where it
  // opens by default.
  Result<std::string> start = expandFolder(bodyText(req, "start"));
  Result<std::string> chosen = pickFolder(start.ok() ? *start : std::string());
  if (!chosen.ok()) return errorReply("Sorry, " + chosen.error().text() + ".");
  ApiReply reply;
  reply["folder"] = *chosen;
  return reply;
}

ApiReply handleNewItems(App& app, const ApiRequest& req) {
  Result<std::string> folder = expandFolder(bodyText(req, "folder"));
  if (!folder.ok()) return errorReply(errMessage(folder.error()));
  // The formats ticked on the page, else those last saved.
  std::vector<std::string> formats;
  if (req.bodyOk) {
    nlohmann::json body = firstJSONValue(req.body);
    if (body.is_object()) (void)readTextList(body, "formats", formats);
  }
  if (formats.empty()) formats = app.settings->get().formats;
  const HideChoice hide = requestedHiding(app, req);
  const FolderNews news =
      folder->empty() ? FolderNews{}
                      : newInFolder(app.everyItem().refs, formats, pathFromUTF8(*folder), hide);
  ApiReply reply;
  if (!news.hidingNote.empty()) reply["hiding"] = news.hidingNote;
  reply["ledger"] = news.hasLedger;
  reply["new"] = news.fresh;
  reply["partly"] = news.partly;
  reply["updated"] = news.updated;
  return reply;
}

ApiReply handleOpenFolder(App&, const ApiRequest& req) {
  Result<std::string> expanded = expandFolder(bodyText(req, "folder"));
  if (!expanded.ok()) return errorReply(errMessage(expanded.error()));
  const std::string& folder = *expanded;
  if (folder.empty() || !isFolder(pathFromUTF8(folder))) {
    return errorReply("That folder doesn't exist yet. It's created when you save.");
  }
  if (!openFolder(folder).ok()) return errorReply("Couldn't open the folder.");
  ApiReply reply;
  reply["ok"] = true;
  return reply;
}

}  // namespace murmuro
