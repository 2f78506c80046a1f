/*
 * Answers the page's calls on saved exports and keeps three things in step: the settings, the
 * system's schedules and the status files of past runs. A handler reads the body into local
 * variables and, where it works on an existing export, finds it in a copy of the settings. Work on
 * the system's schedule comes first and the settings change last, so a refused schedule leaves the
 * settings as they were. Replies are built from the settings read afresh, with or without an error
 * sentence, so the page can redraw its list from any of them.
 */
#include "shell/saved_export_api.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_text.h"
#include "base/log.h"
#include "base/process.h"
#include "base/utf8.h"
#include "desktop/schedule.h"
#include "export/export_runner.h"
#include "export/path_templates.h"
#include "settings/saved_exports.h"
#include "settings/settings_json.h"
#include "shell/export_api.h"
#include "shell/run_status.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// The body's members read into `fields`; false when it is no object or a
// member has the wrong type.
bool readBody(const ApiRequest& req, const std::vector<NamedField>& fields) {
  // bodyOk is tested first, so a body that failed to arrive is not parsed. The fields point at the
  // caller's variables, which are filled in place.
  return req.bodyOk && readFields(nlohmann::ordered_json(firstJSONValue(req.body)), fields).ok();
}

// Made absolute because the path goes into the command line of a scheduled run, which need not
// start in this program's working directory.
fs::path settingsFile(const App& app) { return fs::absolute(app.settings->path()); }

// Reads the settings and one status file per export on each call, so a handler must call it after
// its change for the reply to show the new state.
ApiReply listReply(const App& app) {
  const fs::path file = settingsFile(app);
  ApiReply list = ApiReply::array();
  // Each element is copied because savedExportFields hands out pointers to the members of an
  // export that can be written through.
  for (SavedExport e : app.settings->get().savedExports) {
    ApiReply one = ApiReply::object();
    for (const NamedField& f : savedExportFields(e)) {
      std::visit(
          [&](auto* field) {
            // Members of these two types are left out of the reply. The test is made at compile
            // time, so the assignment below is not compiled for them.
            if constexpr (!std::is_same_v<decltype(field), std::optional<std::string>*> &&
                          !std::is_same_v<decltype(field), std::vector<SavedExport>*>)
              one[std::string(f.key)] = *field;
          },
          f.field);
    }
    one["id"] = scheduleId(e.name);
    // Set before the status file is looked for, so the key is present, as null, for an export that
    // has not run.
    one["lastRun"] = nullptr;
    if (std::optional<RunStatus> s = readRunStatus(runStatusPath(file, e.name))) {
      one["lastRun"] = {
          {"when", s->when}, {"files", s->files}, {"error", s->error}, {"exitCode", s->exitCode}};
    }
    list.push_back(std::move(one));
  }
  ApiReply reply = ApiReply::object();
  reply["saved"] = std::move(list);
  return reply;
}

ApiReply problem(const App& app, const std::string& sentence) {
  ApiReply reply = listReply(app);
  reply["error"] = sentence;
  return reply;
}

ApiReply unreadable(const App& app) { return problem(app, "Couldn't read the request."); }
ApiReply notSaved(const App& app) { return problem(app, "No export is saved under that name."); }

// A copy of the saved export called `name`, if there is one.
std::optional<SavedExport> savedNamed(const App& app, std::string_view name) {
  // Held in a local because the pointer found next points into this list; the caller gets a copy
  // that outlives it.
  const std::vector<SavedExport> saved = app.settings->get().savedExports;
  const SavedExport* e = findSavedExport(saved, name);
  return e == nullptr ? std::nullopt : std::optional<SavedExport>(*e);
}

// The schedule of `e` as the system runs it.
ScheduledExport scheduledRun(const SavedExport& e, const fs::path& settings) {
  // Scheduling, renaming and running now all take the command from here, so a run started by hand
  // gets the same arguments as a scheduled one.
  return ScheduledExport{e.name,
                         thisProgramPath(),
                         {"export", "-saved", e.name, "-config", pathToUTF8(settings)},
                         {e.hour, e.minute, e.everyHours}};
}

// Why the choices cannot be saved, for the user; empty when they can.
std::string choicesProblem(const SavedExport& e) {
  if (e.formats.empty()) return "Choose at least one file type.";
  for (const std::string& f : e.formats) {
    if (!isKnownFormat(f)) return "Unknown file type \"" + f + "\".";
  }
  if (Error err = checkFolderTemplate(e.folderTemplate); !err.ok()) return err.text();
  if (Error err = checkNameTemplate(e.nameTemplate); !err.ok()) return err.text();
  // The expanded folder itself is dropped: only whether the expansion works matters here.
  if (Result<std::string> folder = expandFolder(e.folder); !folder.ok())
    return errMessage(folder.error());
  return "";
}

// Changes the settings; the sentence for the user when the save failed.
std::string changeSaved(App& app, const std::function<void(std::vector<SavedExport>&)>& change) {
  // The change and the repair share one update, so the list that is stored has been through
  // repairSavedExports.
  Error err = app.settings->update([&](Settings& s) {
    change(s.savedExports);
    repairSavedExports(s.savedExports);
  });
  return err.ok() ? "" : "Couldn't save the settings: " + err.text();
}

// Adds `e`, or with `replace` puts its choices in place of those of the
// export of its name, which keeps its name and schedule; the sentence for
// the user when neither can be done.
std::string addOrReplace(std::vector<SavedExport>& saved, SavedExport e, bool replace) {
  // With `replace` set but no export of that name, this falls through and adds `e` as a new one.
  if (SavedExport* old = findSavedExport(saved, e.name); old != nullptr && replace) {
    // The stored spelling stays, since the schedule id and the status file's name are derived from
    // it.
    e.name = old->name;
    e.scheduled = old->scheduled;
    e.hour = old->hour;
    e.minute = old->minute;
    e.everyHours = old->everyHours;
    *old = std::move(e);
    return "";
  }
  if (Error err = checkSavedExportName(e.name, saved); !err.ok()) return err.text();
  saved.push_back(std::move(e));
  return "";
}

}  // namespace

ApiReply handleSavedExports(App& app, const ApiRequest&) { return listReply(app); }

ApiReply handleSaveExport(App& app, const ApiRequest& req) {
  SavedExport e;
  bool replace = false;
  std::vector<NamedField> fields = savedExportFields(e);
  fields.push_back({"replace", &replace});
  if (!readBody(req, fields)) return unreadable(app);
  e.name = std::string(trimSpace(e.name));
  // Saving makes no schedule, so a new export starts unscheduled whatever the body says; a
  // replaced one gets its flag back in addOrReplace.
  e.scheduled = false;
  if (std::string why = choicesProblem(e); !why.empty()) return problem(app, why);
  std::string why;
  // Two failures are kept apart: `why` is set inside the update when the export is refused,
  // saveFailed when the update itself fails. When `why` is set, addOrReplace has left the list
  // alone.
  const std::string saveFailed = changeSaved(
      app, [&](std::vector<SavedExport>& saved) { why = addOrReplace(saved, e, replace); });
  if (!saveFailed.empty()) return problem(app, saveFailed);
  return why.empty() ? listReply(app) : problem(app, why);
}

ApiReply handleRenameExport(App& app, const ApiRequest& req) {
  std::string name, newName;
  if (!readBody(req, {{"name", &name}, {"newName", &newName}})) return unreadable(app);
  // `old` points into this copy, so it stays valid and keeps the old name while the schedule and
  // the settings change below.
  const std::vector<SavedExport> saved = app.settings->get().savedExports;
  const SavedExport* old = findSavedExport(saved, name);
  if (old == nullptr) return notSaved(app);
  if (Error err = checkSavedExportName(newName, saved, old); !err.ok())
    return problem(app, err.text());
  SavedExport renamed = *old;
  renamed.name = std::string(trimSpace(newName));
  // The schedule is named after the export: the old one goes, a new one
  // comes, and if the system refuses it the export keeps its old name.
  const bool moves = scheduleId(renamed.name) != scheduleId(old->name);
  if (renamed.scheduled && moves) {
    Result<ScheduleAdded> added = addSchedule(scheduledRun(renamed, settingsFile(app)));
    if (!added.ok()) return problem(app, errMessage(added.error()));
    // The new schedule already exists at this point, so a failure here is logged and the rename
    // goes on.
    if (Error err = removeSchedule(old->name); !err.ok()) logLine("rename: " + err.text());
  }
  const fs::path file = settingsFile(app);
  // The last run is found by the export's name, so its file has to move along. The result is
  // dropped because an export that has not run has no file to move.
  if (moves) (void)renameFile(runStatusPath(file, old->name), runStatusPath(file, renamed.name));
  const std::string oldName = old->name;
  if (std::string why = changeSaved(app,
                                    [&](std::vector<SavedExport>& list) {
                                      // Looked up again because `old` belongs to the copy, not to
                                      // the store's list. An export removed in the meantime is not
                                      // brought back.
                                      if (SavedExport* e = findSavedExport(list, oldName))
                                        *e = renamed;
                                    });
      !why.empty())
    return problem(app, why);
  return listReply(app);
}

ApiReply handleRemoveExport(App& app, const ApiRequest& req) {
  std::string name;
  if (!readBody(req, {{"name", &name}})) return unreadable(app);
  const std::optional<SavedExport> e = savedNamed(app, name);
  if (!e) return notSaved(app);
  // Only a schedule that was made is removed: nothing else of the system's
  // is touched.
  if (e->scheduled) {
    // Leaving here keeps the export in the settings, so the user still sees it and can try again.
    if (Error err = removeSchedule(e->name); !err.ok()) return problem(app, errMessage(err));
  }
  (void)removeFile(runStatusPath(settingsFile(app), e->name));
  const std::string exact = e->name;
  if (std::string why =
          changeSaved(app,
                      [&](std::vector<SavedExport>& list) {
                        std::erase_if(list, [&](const SavedExport& x) { return x.name == exact; });
                      });
      !why.empty())
    return problem(app, why);
  return listReply(app);
}

ApiReply handleScheduleExport(App& app, const ApiRequest& req) {
  std::string name;
  // Holds only the four schedule members from the body; the rest of the export comes from the
  // settings.
  SavedExport times;
  if (!readBody(req, {{"name", &name},
                      {"scheduled", &times.scheduled},
                      {"hour", &times.hour},
                      {"minute", &times.minute},
                      {"everyHours", &times.everyHours}}))
    return unreadable(app);
  std::optional<SavedExport> found = savedNamed(app, name);
  if (!found) return notSaved(app);
  SavedExport e = std::move(*found);
  e.scheduled = times.scheduled;
  e.hour = times.hour;
  e.minute = times.minute;
  e.everyHours = times.everyHours;
  // Collected here and merged in at the end, because the list reply is built only after the
  // settings are saved.
  ApiReply extra = ApiReply::object();
  if (!e.scheduled) {
    if (Error err = removeSchedule(e.name); !err.ok()) return problem(app, errMessage(err));
  } else {
    if (!isValidScheduleTimes({e.hour, e.minute, e.everyHours}))
      return problem(app, "Pick when the export should run.");
    Result<ScheduleAdded> added = addSchedule(scheduledRun(e, settingsFile(app)));
    if (!added.ok()) return problem(app, errMessage(added.error()));
    // A third outcome beside success and error: the call worked but the system holds no schedule.
    // The flag is cleared so the list does not claim one, while the chosen times are still saved.
    if (!added->made) {
      e.scheduled = false;
      extra["manualLine"] = added->manualLine;
      extra["why"] = added->why;
    }
  }
  if (std::string why = changeSaved(app,
                                    [&](std::vector<SavedExport>& list) {
                                      if (SavedExport* x = findSavedExport(list, e.name)) *x = e;
                                    });
      !why.empty())
    return problem(app, why);
  ApiReply reply = listReply(app);
  for (auto& [key, value] : extra.items()) reply[key] = value;
  return reply;
}

ApiReply handleRunExport(App& app, const ApiRequest& req) {
  std::string name;
  if (!readBody(req, {{"name", &name}})) return unreadable(app);
  const std::optional<SavedExport> e = savedNamed(app, name);
  if (!e) return notSaved(app);
  const ScheduledExport run = scheduledRun(*e, settingsFile(app));
  Command cmd(run.program, run.args);
  cmd.hideWindow = true;
  if (run.program.empty()) return problem(app, "Couldn't find this program to run the export.");
  // Only a failure to start is reported here, in general words for the user and in detail in the
  // log; how the run ends is told by its status file.
  if (Error err = startDetached(cmd); !err.ok()) {
    logLine("run-export: " + err.text());
    return problem(app, "Couldn't start the export.");
  }
  // The run has only just started, so lastRun here can still describe the one before it.
  ApiReply reply = listReply(app);
  reply["started"] = true;
  return reply;
}

}  // namespace murmuro
