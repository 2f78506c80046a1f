// The desktop services on Linux and other free desktops: the standard
// dialog tools (zenity, kdialog) where a display exists, a Chromium-family
// browser in application mode, and xdg-open.
#include <cstdio>
#include <cstdlib>

#include "base/process.h"
#include "desktop/desktop.h"

namespace murmuro {
namespace {

constexpr char kPickerError[] = "the folder picker couldn't open; type or paste the folder path instead";

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

std::string envOr(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v == '/' ? std::string(v) : fallback;
}

// $XDG_DATA_HOME/Murmuro/window, else ~/.local/share/Murmuro/window: a
// browser profile of the program's own, kept apart from the user's browsing.
std::string windowProfile() {
  std::string home = envOr("HOME", "");
  std::string data = envOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
  if (data.empty()) data = ".";
  return data + "/Murmuro/window";
}

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

}  // namespace

void showMessage(const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  if (!hasDisplay()) return;
  Command cmd;
  if (std::string zenity = findExecutable("zenity"); !zenity.empty()) {
    cmd = {zenity, {"--info", "--no-markup", "--title=" + title, "--text=" + message}};
  } else if (std::string kdialog = findExecutable("kdialog"); !kdialog.empty()) {
    cmd = {kdialog, {"--title", title, "--msgbox", message}};
  } else {
    return;
  }
  (void)runCapture(Context::background(), cmd);
}

void openAppWindow(const std::string& address) {
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"}) {
    std::string browser = findExecutable(name);
    if (browser.empty()) continue;
    Command cmd{browser,
                {"--app=" + address, "--window-size=1180,860", "--user-data-dir=" + windowProfile(),
                 "--no-first-run", "--no-default-browser-check"}};
    if (startDetached(cmd).ok()) return;
  }
  (void)startDetached(Command{"xdg-open", {address}});
}

Result<std::string> pickFolder(const std::string& start) {
  if (!hasDisplay()) return Error::Friendly(kPickerError);
  Command cmd;
  if (std::string zenity = findExecutable("zenity"); !zenity.empty()) {
    cmd = {zenity, {"--file-selection", "--directory", "--title=Choose where to save your summaries"}};
    // A trailing slash makes zenity open the folder itself, not its parent.
    if (!start.empty()) cmd.args.push_back("--filename=" + start + (start.back() == '/' ? "" : "/"));
  } else if (std::string kdialog = findExecutable("kdialog"); !kdialog.empty()) {
    cmd = {kdialog, {"--title", "Choose where to save your summaries", "--getexistingdirectory"}};
    if (!start.empty()) cmd.args.push_back(start);
  } else {
    return Error::Friendly(kPickerError);
  }
  Result<Captured> r = runCapture(Context::background(), cmd);
  if (!r.ok()) return Error::Friendly(kPickerError);
  if (r->exitCode == 1) return std::string();  // the user cancelled
  if (r->exitCode != 0) return Error::Friendly(kPickerError);
  return trimmed(r->output);
}

Error openFolder(const std::string& folder) { return startDetached(Command{"xdg-open", {folder}}); }

}  // namespace murmuro
