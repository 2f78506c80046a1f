// The page's calls for saved exports (settings/saved_exports.h): the list
// with each one's schedule and last run, saving the page's choices under a
// name, renaming, removing, scheduling and running one now. A schedule runs
// `murmuro export -saved NAME -config FILE` (desktop/schedule.h), and so
// does "Run now", as a program of its own that writes the run's status
// file (shell/run_status.h) as a scheduled run does.
//
// Every call answers {"saved": [...]} (each element the saved export's
// members, "id" and "lastRun": {"when", "files", "error", "exitCode"} or
// null), and "error" with a sentence for the user when it could do nothing.
// The settings are changed under the store's lock; the schedule's system
// programs run outside it.
#pragma once

#include "shell/api.h"
#include "shell/app.h"

namespace murmuro {

// "/api/saved-exports": the list.
ApiReply handleSavedExports(App& app, const ApiRequest& req);

// "/api/save-export": body {"name", "replace"?, and the choices under the
// keys of the settings file's saved exports}. A name in use is refused
// unless "replace" is true; a replaced export keeps its schedule.
ApiReply handleSaveExport(App& app, const ApiRequest& req);

// "/api/rename-export": body {"name", "newName"}; a schedule moves with it.
ApiReply handleRenameExport(App& app, const ApiRequest& req);

// "/api/remove-export": body {"name"}: the saved export, its schedule and
// its status file.
ApiReply handleRemoveExport(App& app, const ApiRequest& req);

// "/api/schedule-export": body {"name", "scheduled", "hour", "minute",
// "everyHours"}. Where the system cannot take it, "manualLine" (a crontab
// line) and "why" say what the user can do instead, and the export stays
// unscheduled.
ApiReply handleScheduleExport(App& app, const ApiRequest& req);

// "/api/run-export": body {"name"}: starts the saved export now, as its
// schedule would, and answers at once with {"started": true}; the list says
// how it went once it has ended.
ApiReply handleRunExport(App& app, const ApiRequest& req);

}  // namespace murmuro
