// The desktop services: the few things that must happen on the user's
// desktop itself. One implementation per platform (desktop_windows.cc,
// desktop_posix.cc); everything else calls them through these functions.
//
// All functions are thread-safe and touch no shared state.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace murmuro {

// Shows `message` to the user and returns when they have seen it (a message
// box on Windows; standard error, plus a dialog where a display exists, on
// Linux: zenity, kdialog, xmessage or a desktop notification, the first
// that is installed).
void showMessage(const std::string& title, const std::string& message);

// The user's Documents folder; at worst ".".
std::string documentsFolder();

// Opens `address` in a browser window in application mode, trying the next
// way when a browser fails at once (it is watched for a few seconds): the
// default browser, and last a notice that names the page to open.
//
// On Linux, where any account can read any process's command line, the
// address never goes on one: the browser opens a launch page in a folder
// only this user can read, which forwards to `address`.
void openAppWindow(const std::string& address);

// Removes the launch page once the browser has loaded it (the page's first
// guarded call shows that it has) and at shutdown. Does nothing when there
// is none, as on Windows.
void removeLaunchPage();

// PowerShell's -EncodedCommand form of a script: UTF-16LE, then base64.
std::string psEncode(std::string_view script);

// A folder-choosing dialog opened at `start` (may be empty). On Linux one
// at a time: a call made while the dialog is open waits for it and gets the
// same answer, so a second click never opens a second dialog. The chosen
// folder, empty text when the user cancelled, or the error
// "the folder picker couldn't open; type or paste the folder path instead".
Result<std::string> pickFolder(const std::string& start);

// Shows `folder` in the file manager; returns once it has started.
Error openFolder(const std::string& folder);

}  // namespace murmuro
