// Murmuro's entry: start-up in a fixed order, then the main loop, then
// shutdown. See shell/main_loop.h for how the run ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/core_dump.h"
#include "base/files.h"
#include "base/free_memory.h"
#include "base/library_search.h"
#include "base/log.h"
#include "base/random.h"
#include "desktop/desktop.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/command_line.h"
#include "shell/command_line_platform.h"
#include "shell/console.h"
#include "shell/export_command.h"
#include "shell/instance.h"
#include "shell/main_loop.h"
#include "shell/routes.h"
#include "shell/server.h"
#include "shell/signals.h"
#include "shell/stop_signals.h"
#include "sources/bee_helper.h"

namespace murmuro {
namespace {

// A client has this long to send its request's header lines, and to take a
// reply (one that never reads would otherwise hold its connection forever).
constexpr Server::Timeouts kClientTimeouts{.header = std::chrono::seconds(10),
                                           .write = std::chrono::seconds(60)};

// How long the end of the run waits for an export in progress to finish
// the files it has begun and record them.
constexpr std::chrono::seconds kExportWait{30};

int startFailed(const Error& err) {
  showMessage("Murmuro", "The app couldn't start: " + err.text());
  return 1;
}

// Ends the process at once, destroying nothing: request handlers and a
// fetch may still be running on their threads, and nothing else needs
// saving (settings are written on every change, log lines as they come,
// and the end of the run has waited for exports).
[[noreturn]] void endProcess(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// A second start: a window onto the running instance (its address printed
// instead with -no-window), and done.
int showRunningInstance(const std::string& address, bool noWindow) {
  if (noWindow) {
    std::printf("%s\n", address.c_str());
    return 0;
  }
  openAppWindow(address);
  // The browser reads the launch page after this returns; the running
  // instance does not know of this page, so it goes when the browser has
  // had time to load it.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  removeLaunchPage();
  return 0;
}

int run(int argc, char** argv) {
  restrictLibrarySearch();
  disableCoreDumps();
  keepFreeMemoryReturnable();
  ignoreWriteSignals();
  const std::vector<std::string> args = commandLineArguments(argc, argv);
  ParsedCommandLine cmd = parseCommandLine(args);
  // The command-line export talks to its caller, and so do -h, -version
  // and a bad flag.
  const bool console = (cmd.exit || cmd.flags.exportCommand) && attachCallerConsole();
  if (cmd.exit) {
    // -h and -version answer on standard output, so that `| less` works.
    std::fputs(cmd.message.c_str(), cmd.exitCode == 0 ? stdout : stderr);
    return cmd.exitCode;
  }

  std::filesystem::path dir = configDir();
  // Without a home folder, "Murmuro" in the working folder would be no
  // folder of the user's: an export then needs -config, and makes nothing.
  const bool homeless = cmd.flags.exportCommand && !dir.is_absolute();
  if (!homeless) (void)makePrivateFolder(dir);  // a failure shows later, when settings are saved
  std::filesystem::path settingsPath =
      !cmd.flags.config.empty()
          ? std::filesystem::path(std::u8string(cmd.flags.config.begin(), cmd.flags.config.end()))
      : homeless ? std::filesystem::path()
                 : dir / "settings.json";

  // A command-line export may run while the window is open: it takes no
  // instance lock, and it leaves the window's log alone unless it has no
  // console to write to.
  if (cmd.flags.exportCommand) {
    // With a console, the caller reads the sentences meant for it and no
    // log lines between them.
    if (console || homeless) {
      discardLog();
    } else {
      openLog(dir / "log.txt");
    }
    return runExportCommand(cmd.flags.exportFlags, settingsPath, !cmd.flags.config.empty(),
                            console);
  }

  if (std::optional<std::string> running = runningInstance(dir))
    return showRunningInstance(*running, cmd.flags.noWindow);
  openLog(dir / "log.txt");  // lines go to standard error when this fails

  Result<std::string> token = randomHex(24);
  if (!token.ok()) return startFailed(token.error());
  // The record and the server are never destroyed once serving starts: the
  // run ends inside this function, with their threads still going.
  App app(std::move(*token), loadSettings(settingsPath), realClock());
  // Before the first thread starts. Ctrl+C or a service manager's SIGTERM
  // ends the run as the quit call does, stopping Bee's proxy on the way.
  onStopSignal([quit = app.quit] { quit.cancel(); });

  Result<std::unique_ptr<Server>> server = Server::listen(cmd.flags.port);
  if (!server.ok()) return startFailed(server.error());
  app.port = (*server)->port();
  std::string address = "http://127.0.0.1:" + std::to_string(app.port) + "/#t=" + app.token;
  logLine("listening on 127.0.0.1:" + std::to_string(app.port));

  Server& s = **server;
  std::thread([&s, &app] { s.serve(routes(app), kClientTimeouts); }).detach();

  publishAddress(dir, address);

  if (cmd.flags.noWindow) {
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);
  } else {
    openAppWindow(address);
  }

  // Both ways out (the quit call and the idle rule) return here. Quit is
  // raised for both, so an export in progress starts no other file; it
  // finishes and records those it has begun while the run waits for it.
  runMainLoop(app, cmd.flags.noWindow);
  app.quit.cancel();
  if (!app.waitForExports(kExportWait)) logLine("quit: an export was still running");
  stopBeeProxy();
  s.close();
  removeLaunchPage();
  endProcess(0);
}

}  // namespace
}  // namespace murmuro

int main(int argc, char** argv) { murmuro::endProcess(murmuro::run(argc, argv)); }
