// The export and folder calls of the page: "/api/export" hands the ticked
// items to the export runner and remembers the choices, "/api/pick-folder"
// opens the folder dialog, "/api/open-folder" shows a folder in the file
// manager. Also the rule that turns what the user typed into a folder path.
//
// The handlers run on the request's own task; the export holds app's mutex
// only while it takes the item map, which it reads without copying the
// items, so polling goes on meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_runner.h"
#include "shell/api.h"
#include "shell/app.h"

namespace murmuro {

// "/api/export": {"error"?, "files", "folder", "hidden"?, "notice"?}.
// "files" lists the bare names of the files written, also when a later file
// failed; "notice" says what the files lack and what became of a folder
// record that could not be read or saved; "error" is the runner's sentence,
// or "Couldn't read the request." for a broken body or expandFolder's
// sentence for a folder naming an unset variable (then nothing else is
// done). Members "frontMatter" and "ledger" (booleans) ask for front matter
// and for a ledger in a folder that has none; "hide" (a list of "email",
// "phone", "card", "iban", "words" or "all") the personal details to hide,
// with "hideWords" (one a line) or else the saved words and names, and then
// "hidden" says what was hidden as "/api/hidden" does. Folder, formats, layout, front matter and
// the hiding switch are remembered in the settings whether or not the export worked, as far as a
// later start can read them back (known formats each once, a folder within the path limit).
ApiReply handleExport(App& app, const ApiRequest& req);

// "/api/hidden": body {"keys", "hide": [kinds], "hideWords"?}. What an
// export of those items would hide, as "/api/export" takes "hide": {"conversations",
// "details", "kinds": {"card", "email", "iban", "phone", "words"},
// "sentence"}, the items with any, the details, those of each kind and
// hiddenSentence's words.
ApiReply handleHidden(App& app, const ApiRequest& req);

// The details a body's "hide" names, with its "hideWords" or else the saved
// words and names (as "/api/export" takes them); none for a body that
// cannot be read.
HideChoice requestedHiding(App& app, const ApiRequest& req);

// "/api/pick-folder": {"folder"} with the chosen folder, empty when the user
// cancelled; {"error"} with "Sorry, ", the reason and a full stop when the
// dialog could not open.
ApiReply handlePickFolder(App& app, const ApiRequest& req);

// "/api/new": body {"folder", "formats", "hide"} (the saved formats when none
// are given; the details an export would hide). {"ledger", "new": [keys], "partly": [sentences],
// "updated": [keys]}: whether the folder keeps a ledger, the current items it lacks in some of the
// formats and those it holds with other content, in key order (every item is new while the folder
// has no ledger), and for items it holds in some of the formats but not all, what they lack ("3
// have Markdown but no PDF yet."); "hiding", when some changed only in what is hidden, FolderNews's
// hidingNote. {"error"} for a folder naming an unset variable.
ApiReply handleNewItems(App& app, const ApiRequest& req);

// "/api/open-folder": {"ok": true}, or {"error"} when the folder does not
// exist (or is a file) or the file manager cannot start.
ApiReply handleOpenFolder(App& app, const ApiRequest& req);

// The body of "/api/export", or nullopt when it is not a JSON object with
// members of the right types.
std::optional<ExportRequest> readExportRequest(std::string_view body);

// The last element of each path, trailing separators ignored.
std::vector<std::string> baseNames(const std::vector<std::string>& paths);

// The folder path meant by what the user typed: blanks and surrounding
// double quotes removed, a leading "~" as the home folder, $NAME, ${NAME}
// and %NAME% replaced by the variable's value, and a relative result placed
// under the Documents folder. Empty stays empty; an absolute path is
// returned as it is. A $NAME or ${NAME} that is not set (or empty) gives the
// Friendly error "The folder uses $NAME, which isn't set on this computer."
// naming it as typed; a %NAME% that is not set stays as typed. A folder
// that exists as written (absolute, or under Documents) is taken as it is,
// without expanding anything. A folder the platform cannot make usable
// (unusableFolderName, base/files.h) gives that sentence.
Result<std::string> expandFolder(std::string_view typed);

}  // namespace murmuro
