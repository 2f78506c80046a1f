// Child processes, started directly and never through a shell: the program
// and its arguments travel as a list, so no folder name or other outside
// text can ever become a command. On Windows the list is quoted by the
// rules that the Microsoft C runtime uses to split a command line back into
// arguments.
//
// Four ways to start a child:
//   - startDetached: start and forget (the file manager).
//   - startWatched: start, and see that it does not fail at once (a browser).
//   - runCapture: run to the end and collect its output, killed early when
//     a Context ends (a dialog, a command-line helper).
//   - Process::start: a handle to a long-running child that the caller can
//     kill or wait for (a local proxy that lives until shutdown).
//
// Thread-safe: the free functions may be called from any thread. A Process
// handle is not shared: one thread at a time uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace murmuro {

// A process id of the system (pid_t on POSIX, DWORD on Windows).
using ProcessId = std::int64_t;

struct Command {
  Command() = default;
  Command(std::string program, std::vector<std::string> args = {})
      : program(std::move(program)), args(std::move(args)) {}

  // A path, or a bare name looked up on the executable search path.
  std::string program;
  std::vector<std::string> args;
  // "NAME=value" entries added to a copy of this program's environment; an
  // entry replaces a variable of the same name.
  std::vector<std::string> extraEnv;
  // Windows: no console window, and the child's first window starts hidden.
  // Ignored elsewhere.
  bool hideWindow = false;
};

// Starts `cmd` without waiting for it. The child is reaped in the background
// and never killed by this program. Returns the error when it cannot start.
Error startDetached(const Command& cmd);

struct CaptureOptions {
  bool mergeStderr = false;        // standard error into the same buffer
  std::size_t maxBytes = 1 << 20;  // output past this is read and dropped
};

struct Captured {
  int exitCode = 0;
  std::string output;
  Error ended;  // ctx's error when the context ended the run
};

// Runs `cmd` with standard input closed, collecting standard output (and
// standard error when asked). Returns once the child has ended, with its
// exit code and its output; an error when it cannot start, or ctx.err()
// when `ctx` had ended before. The child runs with everything it starts in
// one group (POSIX: a process group; Windows: a job object), which is
// killed when the child ends, so a grandchild still holding the output
// pipe never holds the caller, and when `ctx` ends, after which `ended` is
// ctx's error beside what the child wrote until then. A child killed by a
// signal reports exit code -1.
Result<Captured> runCapture(const Context& ctx, const Command& cmd,
                            const CaptureOptions& opts = {});

// A started child that this program owns. Move-only. Destroying the handle
// neither kills nor waits for the child (it is reaped in the background);
// call kill() first when it must end.
class Process {
 public:
  // Starts `cmd` with standard input closed and the output streams inherited.
  static Result<Process> start(const Command& cmd);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // True until the child has ended.
  bool running();
  // The child's process id.
  ProcessId id() const;
  // Ends the child and everything it started at once (SIGKILL to its
  // process group; on Windows its job object, which also ends it when this
  // program ends, however that happens); does not wait.
  void kill();
  // Waits for the child to end; its exit code, -1 when killed by a signal.
  int wait();

  struct Impl;

 private:
  explicit Process(Impl* impl) : impl_(impl) {}
  Impl* impl_ = nullptr;
};

// Starts `cmd` and watches it for `grace`: the error when it cannot start
// or when it ends within that time with a failure (a non-zero exit code, a
// signal). A child still running then, or one that ended successfully (a
// browser that handed its address to one already open), has started; it is
// never killed by this program. A child still running is returned as its
// handle: while the handle lives and running() has not seen the child end,
// the child is not reaped, so its id (on POSIX also its process group's)
// names no other process. None for a child that has ended.
Result<std::optional<Process>> startWatched(const Command& cmd, std::chrono::milliseconds grace);

// The full path of `name` on the executable search path (on Windows also
// trying ".exe"), or empty text when it is not there.
std::string findExecutable(std::string_view name);

// The command line that a Windows program receives for `args`: each
// argument quoted, where needed, so that the C runtime splits it back into
// the same list. Portable, so that it can be tested anywhere.
std::string windowsCommandLine(const std::vector<std::string>& args);

}  // namespace murmuro
