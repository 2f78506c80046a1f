#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "base/files.h"
#include "base/process.h"
#include "base/wide_windows.h"

namespace murmuro {
namespace {

Error systemError(std::string_view what, DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      n > 0 ? narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return Error::other(std::string(what) + ": " + message);
}

bool sameName(std::wstring_view entry, std::wstring_view other) {
  std::wstring_view a = entry.substr(0, entry.find(L'=', 1));
  std::wstring_view b = other.substr(0, other.find(L'=', 1));
  return a.size() == b.size() && _wcsnicmp(a.data(), b.data(), a.size()) == 0;
}

// A copy of this program's environment block with `extra` added; an extra
// entry replaces a variable of the same name (names ignore case here).
std::wstring environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::wstring> adds;
  for (const std::string& x : extra) adds.push_back(wide(x));
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* e = env; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
    std::wstring_view entry(e);
    if (std::none_of(adds.begin(), adds.end(),
                     [&](const std::wstring& a) { return sameName(entry, a); })) {
      block.append(entry);
      block += L'\0';
    }
  }
  if (env != nullptr) FreeEnvironmentStringsW(env);
  for (const std::wstring& a : adds) {
    block += a;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// Owns a kernel handle and closes it once.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  ~UniqueHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A started child; with `job`, the job object that holds it and everything
// it starts, and ends them all when its last handle closes.
struct Child {
  UniqueHandle process;
  UniqueHandle job;
};

// Ends the child and everything it started.
void killTree(const Child& child) {
  if (child.job) {
    TerminateJobObject(child.job.get(), 1);
  } else {
    TerminateProcess(child.process.get(), 1);
  }
}

UniqueHandle killOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits))
    job.reset();
  return job;
}

// Starts `cmd`. With `out`, the child reads NUL and writes its standard
// output (and standard error when `mergeStderr`, else NUL) to `out`, and
// inherits no other handle; without, it inherits no handle at all. With
// `inJob`, the child starts in a job object of its own.
Result<Child> spawn(const Command& cmd, HANDLE out, bool mergeStderr, bool inJob) {
  // A bare name is looked up on the search path; one not found there is left
  // to CreateProcessW, which also knows the system folders.
  std::string program = findExecutable(cmd.program);
  std::vector<std::string> argv{cmd.program};
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  std::wstring line = wide(windowsCommandLine(argv));
  std::wstring env = environmentWith(cmd.extraEnv);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  if (cmd.hideWindow) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (cmd.hideWindow ? CREATE_NO_WINDOW : 0) |
                (inJob ? CREATE_SUSPENDED : 0);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  UniqueHandle nul;
  BOOL inheritHandles = FALSE;
  std::vector<char> attributes;
  HANDLE inherited[2];
  if (out != nullptr) {
    nul = UniqueHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                   nullptr));
    if (!nul) return systemError("opening NUL", GetLastError());
    si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul.get();
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = mergeStderr ? out : nul.get();
    // Only these two handles pass to the child: an inherited socket would
    // keep a connection or the listener open after this program closed it.
    inherited[0] = nul.get();
    inherited[1] = out;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return systemError("starting " + cmd.program, GetLastError());
    }
    si.lpAttributeList = list;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
      DWORD err = GetLastError();
      DeleteProcThreadAttributeList(list);
      return systemError("starting " + cmd.program, err);
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    inheritHandles = TRUE;
  }
  PROCESS_INFORMATION pi{};
  std::wstring application = wide(program);
  BOOL ok =
      CreateProcessW(program.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                     inheritHandles, flags, env.data(), nullptr, &si.StartupInfo, &pi);
  DWORD err = GetLastError();
  if (si.lpAttributeList != nullptr) DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!ok) return systemError("starting " + cmd.program, err);
  Child child{UniqueHandle(pi.hProcess), UniqueHandle()};
  UniqueHandle thread(pi.hThread);
  if (inJob) {
    // Assigned before its first instruction, so that nothing it starts can
    // escape the job. Where no job can be had, killing falls back to the
    // child alone.
    child.job = killOnCloseJob();
    if (child.job && !AssignProcessToJobObject(child.job.get(), child.process.get()))
      child.job.reset();
    ResumeThread(thread.get());
  }
  return child;
}

int exitCodeOf(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace

Error startDetached(const Command& cmd) { return spawn(cmd, nullptr, false, false).error(); }

Result<Captured> runCapture(const Context& ctx, const Command& cmd, const CaptureOptions& opts) {
  if (ctx.done()) return ctx.err();
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r, w;
  if (!CreatePipe(&r, &w, &inherit, 0)) return systemError("making a pipe", GetLastError());
  UniqueHandle readEnd(r), writeEnd(w);
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Result<Child> spawned = spawn(cmd, writeEnd.get(), opts.mergeStderr, true);
  writeEnd.reset();  // the child's copy is now the only one
  if (!spawned.ok()) return spawned.error();
  const Child& child = *spawned;
  HANDLE process = child.process.get();

  Captured result;
  {
    // Ending the job closes every copy of the pipe's write end, which ends
    // the read: when the context ends, and when the child itself ends, so
    // that a grandchild still holding the pipe cannot hold the caller.
    Context::Registration onEnd = ctx.onDone([&child] { killTree(child); });
    HANDLE wait = nullptr;
    RegisterWaitForSingleObject(
        &wait, process, [](void* c, BOOLEAN) { killTree(*static_cast<const Child*>(c)); },
        const_cast<Child*>(&child), INFINITE, WT_EXECUTEONLYONCE);
    char buf[16384];
    DWORD n = 0;
    while (ReadFile(readEnd.get(), buf, sizeof buf, &n, nullptr) && n > 0) {
      std::size_t room = opts.maxBytes - std::min(opts.maxBytes, result.output.size());
      result.output.append(buf, std::min<std::size_t>(room, n));
    }
    if (wait != nullptr) UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);  // the callback has finished
  }
  WaitForSingleObject(process, INFINITE);
  killTree(child);  // what the child left running ends with the run
  result.exitCode = exitCodeOf(process);
  if (ctx.done()) result.ended = ctx.err();
  return result;
}

struct Process::Impl {
  Child child;
};

Result<Process> Process::start(const Command& cmd) {
  Result<Child> spawned = spawn(cmd, nullptr, false, true);
  if (!spawned.ok()) return spawned.error();
  return Process(new Impl{std::move(*spawned)});
}

Process::Process(Process&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}

Process::~Process() { delete impl_; }

bool Process::running() {
  return impl_ != nullptr && WaitForSingleObject(impl_->child.process.get(), 0) == WAIT_TIMEOUT;
}

ProcessId Process::id() const {
  return impl_ != nullptr ? GetProcessId(impl_->child.process.get()) : -1;
}

void Process::kill() {
  if (impl_ != nullptr) killTree(impl_->child);
}

int Process::wait() {
  if (impl_ == nullptr) return -1;
  WaitForSingleObject(impl_->child.process.get(), INFINITE);
  return exitCodeOf(impl_->child.process.get());
}

std::string findExecutable(std::string_view name) {
  // Only the search path: unlike SearchPathW, never the current folder, so a
  // file planted in the working folder cannot stand in for a program.
  std::wstring wname = wide(name);
  if (wname.find_first_of(L"\\/") != std::wstring::npos)
    return isFile(wname) ? std::string(name) : std::string();
  std::wstring path = environmentVariable(L"PATH");
  if (path.empty()) return std::string();
  std::wstring_view dirs = path;
  for (;;) {
    std::size_t semi = dirs.find(L';');
    std::wstring dir(dirs.substr(0, semi));
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (!dir.empty()) {
      if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
      for (const wchar_t* ext : {L"", L".exe"}) {
        std::wstring candidate = dir + wname + ext;
        if (isFile(candidate)) return narrow(candidate);
      }
    }
    if (semi == std::wstring_view::npos) break;
    dirs.remove_prefix(semi + 1);
  }
  return std::string();
}

}  // namespace murmuro
