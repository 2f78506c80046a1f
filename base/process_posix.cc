#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace murmuro {
namespace {

Error systemError(std::string_view what, int err) {
  return Error::other(std::string(what) + ": " + std::strerror(err));
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Waits for `pid` on a thread of its own so that it never lingers as a zombie.
void reapInBackground(pid_t pid) {
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// This program's environment with `extra` added; an extra entry replaces a
// variable of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& x : extra) {
      if (x.compare(0, x.find('='), name) == 0) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `cmd` with standard input from /dev/null. With `outFd` >= 0, the
// child's standard output (and standard error when `mergeStderr`) go there;
// otherwise both are inherited.
Result<pid_t> spawn(const Command& cmd, int outFd, bool mergeStderr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  }
  // Nothing else passes to the child: an inherited listener or connection
  // would outlive this program, or keep a closed connection open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The child starts with default signal handling and no blocked signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Each child leads a process group of its own, so that killing the group
  // ends whatever it started too (a shell script's programs, a helper that
  // forks).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> argv{cmd.program};
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  std::vector<std::string> env = environmentWith(cmd.extraEnv);
  std::vector<char*> argvPtrs = pointersTo(argv);
  std::vector<char*> envPtrs = pointersTo(env);

  pid_t pid;
  int err =
      posix_spawnp(&pid, cmd.program.c_str(), &actions, &attr, argvPtrs.data(), envPtrs.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return systemError("starting " + cmd.program, err);
  return pid;
}

// Ends `pid` and every process of its group at once.
void killTree(pid_t pid) { ::kill(-pid, SIGKILL); }

// Appends what the pipe holds now, without waiting for more.
void drain(int fd, std::string& out, std::size_t maxBytes) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::size_t room = maxBytes - std::min(maxBytes, out.size());
    out.append(buf, std::min<std::size_t>(room, n));
  }
}

}  // namespace

Error startDetached(const Command& cmd) {
  Result<pid_t> pid = spawn(cmd, -1, false);
  if (!pid.ok()) return pid.error();
  reapInBackground(*pid);
  return Error();
}

Result<Captured> runCapture(const Context& ctx, const Command& cmd, const CaptureOptions& opts) {
  if (ctx.done()) return ctx.err();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return systemError("making a pipe", errno);
  Result<pid_t> spawned = spawn(cmd, fds[1], opts.mergeStderr);
  close(fds[1]);
  if (!spawned.ok()) {
    close(fds[0]);
    return spawned.error();
  }
  pid_t pid = *spawned;

  // A second pipe wakes the read loop when the context ends, a pidfd when
  // the child ends: a grandchild that keeps the output pipe open cannot
  // hold the caller. Either way the child's whole group is then killed.
  int wake[2];
  // Through syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without
  // C linkage.
  int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (exited < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    int err = errno;
    killTree(pid);
    reapInBackground(pid);
    close(fds[0]);
    if (exited >= 0) close(exited);
    return systemError("watching a child", err);
  }
  Captured result;
  {
    Context::Registration onEnd = ctx.onDone([pid, w = wake[1]] {
      killTree(pid);
      char b = 0;
      (void)!write(w, &b, 1);  // the kill ends the child anyway; the byte only wakes the poll early
    });
    char buf[16384];
    for (;;) {
      pollfd pfds[3] = {{fds[0], POLLIN, 0}, {wake[0], POLLIN, 0}, {exited, POLLIN, 0}};
      if (poll(pfds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (pfds[1].revents != 0 || pfds[2].revents != 0) {
        drain(fds[0], result.output, opts.maxBytes);  // what came before the end is kept
        break;
      }
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::size_t room = opts.maxBytes - std::min(opts.maxBytes, result.output.size());
      result.output.append(buf, std::min<std::size_t>(room, n));
    }
  }               // the registration ends here, before the child is reaped
  killTree(pid);  // what the child left running ends with the run
  close(fds[0]);
  close(wake[0]);
  close(wake[1]);
  close(exited);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exitCode = exitCodeOf(status);
  if (ctx.done()) result.ended = ctx.err();
  return result;
}

struct Process::Impl {
  pid_t pid = -1;
  bool reaped = false;
  int exitCode = 0;
};

Result<Process> Process::start(const Command& cmd) {
  Result<pid_t> pid = spawn(cmd, -1, false);
  if (!pid.ok()) return pid.error();
  return Process(new Impl{*pid});
}

Process::Process(Process&& other) noexcept : impl_(other.impl_) { other.impl_ = nullptr; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Process old(std::move(*this));
    impl_ = other.impl_;
    other.impl_ = nullptr;
  }
  return *this;
}

Process::~Process() {
  if (impl_ == nullptr) return;
  if (!impl_->reaped) reapInBackground(impl_->pid);
  delete impl_;
}

bool Process::running() {
  if (impl_ == nullptr || impl_->reaped) return false;
  int status;
  if (waitpid(impl_->pid, &status, WNOHANG) == impl_->pid) {
    impl_->reaped = true;
    impl_->exitCode = exitCodeOf(status);
  }
  return !impl_->reaped;
}

ProcessId Process::id() const { return impl_ != nullptr ? impl_->pid : -1; }

void Process::kill() {
  // Only a child not yet reaped still owns its pid.
  if (impl_ != nullptr && !impl_->reaped) killTree(impl_->pid);
}

int Process::wait() {
  if (impl_ == nullptr) return -1;
  if (!impl_->reaped) {
    int status = 0;
    while (waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    impl_->reaped = true;
    impl_->exitCode = exitCodeOf(status);
  }
  return impl_->exitCode;
}

std::string findExecutable(std::string_view name) {
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
  }
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return std::string();
  std::string_view dirs = searchPath;
  for (;;) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";  // an empty entry means the current folder
    std::string candidate = dir + "/" + std::string(name);
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::string();
}

}  // namespace murmuro
