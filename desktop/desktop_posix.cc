// The desktop services on Linux and other free desktops: the standard
// dialog tools (zenity, kdialog, xmessage, notify-send) where a display
// exists, a Chromium-family browser in application mode, and xdg-open.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/mutex.h"
#include "base/percent_encoding.h"
#include "base/process.h"
#include "base/utf8.h"
#include "desktop/desktop.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

constexpr char kPickerError[] =
    "the folder picker couldn't open; type or paste the folder path instead";
constexpr char kPickerTitle[] = "Choose where to save your summaries";

// A browser that is still running after this long has opened its window.
constexpr std::chrono::seconds kLaunchGrace{3};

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

// $XDG_DATA_HOME/Murmuro, else ~/.local/share/Murmuro.
std::string dataFolder() {
  std::string home = envOr("HOME", "");
  std::string data = envOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
  if (data.empty()) data = ".";
  return data + "/Murmuro";
}

// A browser profile of the program's own, kept apart from the user's browsing.
std::string windowProfile() { return dataFolder() + "/window"; }

// A path handed to another program as an argument: absolute, so that a
// folder named like an option ("-help") can never be read as one.
std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  fs::path full = fs::absolute(pathFromUTF8(path), ec);
  return ec ? "./" + path : pathToUTF8(full);
}

std::string fileAddress(const std::string& path) {
  std::string out = "file://";
  appendPercentEncoded(out, path, "/");
  return out;
}

// The launch page's folder while it exists.
Mutex launchMu;
std::string launchFolder GUARDED_BY(launchMu);

// Writes the page that forwards the browser to `address` into a new folder
// of mode 0700 (in $XDG_RUNTIME_DIR where the session has one), and gives
// its file address.
Result<std::string> writeLaunchPage(const std::string& address) {
  std::string base = envOr("XDG_RUNTIME_DIR", "");
  if (base.empty() || !isFolder(base)) {
    base = dataFolder();
    if (Error err = makeFolders(base); !err.ok()) return err;
  }
  std::string folder = base + "/murmuro-launch-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return lastSystemError("making the launch folder");
  std::string page = folder + "/open.html";
  // The address holds only letters, digits and ":/.#=", nothing HTML would read.
  std::string html =
      "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0;url=" +
      address + "\"><title>Murmuro</title>";
  if (Error err = writeNewFile(page, html); !err.ok()) {
    std::error_code ec;
    fs::remove(folder, ec);
    return err;
  }
  MutexLock lock(launchMu);
  launchFolder = folder;
  return fileAddress(page);
}

// The browser process showing the app window. Held, not reaped until seen to
// have ended, so that its id cannot name another program's process.
Mutex windowMu;
std::optional<Process> windowProcess GUARDED_BY(windowMu);

// Whether the browser is the same process as when `id` was read from it.
bool browserStillRuns(ProcessId id) {
  MutexLock lock(windowMu);
  return windowProcess && windowProcess->id() == id && windowProcess->running();
}

// Each X tool run asks one question of the display; one that hangs gives up.
constexpr std::chrono::seconds kAskDisplay{2};

// The window ids ("0x..." each) of xprop's answer for a WINDOW list.
std::vector<std::string> windowIds(std::string_view answer) {
  std::vector<std::string> ids;
  std::size_t hash = answer.find('#');
  if (hash == std::string_view::npos) return ids;
  for (std::string_view rest = answer.substr(hash + 1); !rest.empty();) {
    std::size_t comma = rest.find(',');
    std::string_view id = trimSpace(rest.substr(0, comma));
    if (id.size() > 2 && id.starts_with("0x") &&
        id.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos) {
      ids.emplace_back(id);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return ids;
}

// What xprop answers for one property, or empty text.
std::string askXprop(const std::string& xprop, std::vector<std::string> args) {
  Result<Captured> r =
      runCapture(Context::background().withTimeout(kAskDisplay), Command{xprop, std::move(args)});
  return r.ok() && r->exitCode == 0 ? r->output : std::string();
}

// The X window of the app, found the EWMH way: of the windows on the root's
// _NET_CLIENT_LIST, the newest whose _NET_WM_PID is the browser process or
// one of its process group (a launcher script may fork), as xprop
// (x11-utils) reads them. Its id in decimal, or none. A match counts only
// if the browser had not ended by then: after that its id may be another's.
std::optional<std::string> appWindow() {
  std::optional<ProcessId> browser;
  {
    MutexLock lock(windowMu);
    if (windowProcess) browser = windowProcess->id();
  }
  if (!browser) return std::nullopt;
  const std::string xprop = findExecutable("xprop");
  if (xprop.empty()) return std::nullopt;
  const std::vector<std::string> ids =
      windowIds(askXprop(xprop, {"-root", "-notype", "_NET_CLIENT_LIST"}));
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    const std::string answer = askXprop(xprop, {"-id", *id, "-notype", "_NET_WM_PID"});
    const std::size_t equals = answer.find('=');
    if (equals == std::string::npos) continue;
    const ProcessId owner = std::strtoll(answer.c_str() + equals + 1, nullptr, 10);
    if (owner > 0 && (owner == *browser || ::getpgid(static_cast<pid_t>(owner)) == *browser)) {
      if (!browserStillRuns(*browser)) return std::nullopt;
      return std::to_string(std::strtoull(id->c_str(), nullptr, 16));
    }
  }
  return std::nullopt;
}

// The notice and its tool: the first dialog tool installed, else none.
std::optional<Command> messageCommand(const std::string& title, const std::string& message) {
  if (std::string zenity = findExecutable("zenity"); !zenity.empty()) {
    return Command{zenity, {"--info", "--no-markup", "--title=" + title, "--text=" + message}};
  }
  if (std::string kdialog = findExecutable("kdialog"); !kdialog.empty()) {
    return Command{kdialog, {"--title", title, "--msgbox", message}};
  }
  if (std::string xmessage = findExecutable("xmessage"); !xmessage.empty()) {
    return Command{xmessage,
                   {"-center", "-title", title, "-buttons", "OK:0", "-default", "OK", message}};
  }
  if (std::string notify = findExecutable("notify-send"); !notify.empty()) {
    return Command{notify, {"--app-name=" + title, "--", title, message}};
  }
  return std::nullopt;
}

Result<std::string> runPicker(const std::string& start) {
  if (!hasDisplay()) return Error::friendly(kPickerError);
  std::string from = absolutePath(start);
  Command cmd;
  if (std::string zenity = findExecutable("zenity"); !zenity.empty()) {
    // Modal and attached to the app window, so that it stays above it.
    cmd = {zenity,
           {"--file-selection", "--directory", "--modal", std::string("--title=") + kPickerTitle}};
    if (std::optional<std::string> window = appWindow()) cmd.args.push_back("--attach=" + *window);
    // A trailing slash makes zenity open the folder itself, not its parent.
    if (!from.empty()) cmd.args.push_back("--filename=" + from + (from.back() == '/' ? "" : "/"));
  } else if (std::string kdialog = findExecutable("kdialog"); !kdialog.empty()) {
    cmd = {kdialog, {"--title", kPickerTitle, "--getexistingdirectory"}};
    if (!from.empty()) cmd.args.push_back(from);
  } else {
    return Error::friendly(kPickerError);
  }
  Result<Captured> r = runCapture(Context::background(), cmd);
  if (!r.ok()) return Error::friendly(kPickerError);
  if (r->exitCode == 1) return std::string();  // the user cancelled
  if (r->exitCode != 0) return Error::friendly(kPickerError);
  return std::string(trimSpace(r->output));
}

// The dialog now open, shared by every call that comes while it is.
Mutex pickerMu;
std::optional<std::shared_future<Result<std::string>>> openPicker GUARDED_BY(pickerMu);

}  // namespace

void showMessage(const std::string& title, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
  if (!hasDisplay()) return;
  // The message went to standard error already; a dialog that fails adds nothing to do.
  if (std::optional<Command> cmd = messageCommand(title, message))
    (void)runCapture(Context::background(), *cmd);
}

void openAppWindow(const std::string& address) {
  Result<std::string> page = writeLaunchPage(address);
  if (!page.ok()) {
    // Without a private page no browser can be started without showing the
    // token to other accounts (a dialog tool would carry it on its command
    // line too): only the terminal is told where to go.
    std::fprintf(stderr, "Murmuro: %s; open this address in your browser: %s\n",
                 page.error().text().c_str(), address.c_str());
    return;
  }
  for (const char* name : {"microsoft-edge", "google-chrome", "chromium", "chromium-browser"}) {
    std::string browser = findExecutable(name);
    if (browser.empty()) continue;
    Command cmd{browser,
                {"--app=" + *page, "--window-size=1180,860", "--user-data-dir=" + windowProfile(),
                 "--no-first-run", "--no-default-browser-check",
                 // A fixed window class, which the menu entry's StartupWMClass names, so
                 // that docks show the app's own icon and name, not a browser's.
                 "--class=murmuro"}};
    if (Result<std::optional<Process>> started = startWatched(cmd, kLaunchGrace); started.ok()) {
      MutexLock lock(windowMu);
      windowProcess = std::move(*started);
      return;
    }
  }
  if (startWatched(Command{"xdg-open", {*page}}, kLaunchGrace).ok()) return;
  showMessage("Murmuro",
              "Murmuro couldn't open a browser window. Open this page in your browser: " + *page);
}

void removeLaunchPage() {
  MutexLock lock(launchMu);
  if (launchFolder.empty()) return;
  std::error_code ec;
  fs::remove_all(launchFolder, ec);
  launchFolder.clear();
}

Result<std::string> pickFolder(const std::string& start) {
  std::shared_future<Result<std::string>> answer;
  std::optional<std::promise<Result<std::string>>> mine;
  {
    MutexLock lock(pickerMu);
    if (!openPicker) {
      mine.emplace();
      openPicker = mine->get_future().share();
    }
    answer = *openPicker;
  }
  if (mine) {
    mine->set_value(runPicker(start));
    MutexLock lock(pickerMu);
    openPicker.reset();
  }
  return answer.get();
}

Error openFolder(const std::string& folder) {
  return startDetached(Command{"xdg-open", {absolutePath(folder)}});
}

}  // namespace murmuro
