// The desktop services on Windows: a message box from user32.dll (bound on
// first use), Edge or Chrome in application mode, a Windows Forms folder
// dialog run by PowerShell, and Explorer.
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/process.h"
#include "base/system_library_windows.h"
#include "base/utf8.h"
#include "base/wide_windows.h"
#include "desktop/desktop.h"

namespace murmuro {
namespace {

constexpr char kPickerError[] =
    "the folder picker couldn't open; type or paste the folder path instead";

// A browser that is still running after this long has opened its window.
constexpr std::chrono::seconds kLaunchGrace{3};

// Run through -EncodedCommand; the start folder comes in through MU_START so
// that no path is ever quoted into the script.
constexpr char kPickerScript[] = R"ps(
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
Add-Type -AssemblyName System.Windows.Forms
$owner = New-Object System.Windows.Forms.Form
$owner.TopMost = $true
$owner.ShowInTaskbar = $false
$owner.WindowState = [System.Windows.Forms.FormWindowState]::Minimized
$dialog = New-Object System.Windows.Forms.FolderBrowserDialog
$dialog.Description = 'Choose where to save your summaries'
$dialog.ShowNewFolderButton = $true
$start = $env:MU_START
if ($start -and (Test-Path -LiteralPath $start)) { $dialog.SelectedPath = $start }
if ($dialog.ShowDialog($owner) -eq [System.Windows.Forms.DialogResult]::OK) {
  [Console]::Out.Write($dialog.SelectedPath)
}
)ps";

std::string envValue(const wchar_t* name) { return narrow(environmentVariable(name)); }

// `base` joined with `rest`; an unset variable leaves only `rest`.
std::string joined(const std::string& base, const char* rest) {
  if (base.empty()) return rest;
  return base + (base.back() == '\\' ? "" : "\\") + rest;
}

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

MessageBoxWFn messageBoxW() {
  static const MessageBoxWFn fn = systemFunction<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
  return fn;
}

}  // namespace

void showMessage(const std::string& title, const std::string& message) {
  MessageBoxWFn box = messageBoxW();
  if (box == nullptr) return;
  // A text holding a zero character cannot be handed over whole: pass none.
  std::wstring text = wide(message), caption = wide(title);
  bool textOk = message.find('\0') == std::string::npos,
       captionOk = title.find('\0') == std::string::npos;
  box(nullptr, textOk ? text.c_str() : nullptr, captionOk ? caption.c_str() : nullptr,
      MB_ICONINFORMATION | MB_OK);
}

void openAppWindow(const std::string& address) {
  std::string x86 = envValue(L"ProgramFiles(x86)"), programs = envValue(L"ProgramFiles"),
              local = envValue(L"LocalAppData");
  const char* edge = "Microsoft\\Edge\\Application\\msedge.exe";
  const char* chrome = "Google\\Chrome\\Application\\chrome.exe";
  const std::string candidates[] = {joined(x86, edge),   joined(programs, edge),
                                    joined(local, edge), joined(programs, chrome),
                                    joined(x86, chrome), joined(local, chrome)};
  std::string profile = joined(joined(local, "Murmuro"), "window");
  for (const std::string& browser : candidates) {
    if (!isFile(pathFromUTF8(browser))) continue;
    Command cmd{browser,
                {"--app=" + address, "--window-size=1180,860", "--user-data-dir=" + profile,
                 "--no-first-run", "--no-default-browser-check"}};
    if (startWatched(cmd, kLaunchGrace).ok()) return;
  }
  if (startWatched(Command{"rundll32", {"url.dll,FileProtocolHandler", address}}, kLaunchGrace)
          .ok())
    return;
  showMessage(
      "Murmuro",
      "Murmuro couldn't open a browser window. Open this address in your browser: " + address);
}

void removeLaunchPage() {}

Result<std::string> pickFolder(const std::string& start) {
  Command cmd{"powershell.exe",
              {"-NoProfile", "-NonInteractive", "-STA", "-ExecutionPolicy", "Bypass",
               "-EncodedCommand", psEncode(kPickerScript)}};
  cmd.extraEnv = {"MU_START=" + start};
  cmd.hideWindow = true;
  Result<Captured> r = runCapture(Context::background(), cmd);
  if (!r.ok() || r->exitCode != 0) return Error::friendly(kPickerError);
  return std::string(trimSpace(r->output));
}

Error openFolder(const std::string& folder) {
  return startDetached(Command{"explorer.exe", {folder}});
}

}  // namespace murmuro
