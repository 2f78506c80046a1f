#include "sources/bee_helper.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/ascii.h"
#include "base/mutex.h"
#include "base/utf8.h"
#include "sources/http_transport.h"

namespace murmuro {
namespace {

// ensureBeeProxy gives a started proxy this long to answer and rests kProbeGap between probes.
// kProbeTimeout bounds a single probe, so one that hangs uses up a quarter of the wait.
constexpr auto kProxyWait = std::chrono::seconds(12);
constexpr auto kProbeGap = std::chrono::milliseconds(400);
constexpr auto kProbeTimeout = std::chrono::seconds(3);
constexpr auto kLoginTimeout = std::chrono::seconds(60);
constexpr auto kStatusTimeout = std::chrono::seconds(30);
// Messages quote the helper; a runaway output must not fill the page.
constexpr std::size_t kMaxQuotedCodePoints = 300;

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// The helper's words as the user may read them: valid UTF-8, cut short.
std::string helperWords(std::string_view text) {
  // Counted in code points rather than bytes, so the cut can't fall inside a character.
  std::u32string cps = toCodePoints(validUTF8(text));
  if (cps.size() <= kMaxQuotedCodePoints) return fromCodePoints(cps);
  return fromCodePoints(std::u32string_view(cps).substr(0, kMaxQuotedCodePoints)) + "\u2026";
}

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host of "scheme://host[:port]/..." when the text is such an address.
struct ParsedURL {
  std::string scheme;
  HelperAddress address;
};

// Splits an address into lower-case scheme, host and port, and drops the rest. Scheme "HTTP", host
// "localhost", port "8787" and a path give "http", "localhost" and "8787". The port stays empty
// when none is written, and no default is filled in.
std::optional<ParsedURL> parseURL(std::string_view text) {
  std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  auto schemeChar = [](char c) {
    return isAsciiLetterOrDigit(c) || c == '+' || c == '-' || c == '.';
  };
  // scheme[0] exists because a separator at position 0 was turned away above.
  if (!std::all_of(scheme.begin(), scheme.end(), schemeChar) || !isAsciiLetter(scheme[0])) {
    return std::nullopt;
  }
  std::string_view authority = text.substr(colon + 3);
  // Cut at the path, query or fragment before looking for "@" or ":", since those may also occur
  // in the later parts.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // What stands before the last "@" is user information and must not be taken for the host.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  ParsedURL url{lowerASCII(scheme), {}};
  std::string_view rest;
  // An IPv6 host holds colons of its own, so its end is found by the bracket and not by the first
  // colon. The brackets are not stored.
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    url.address.host = std::string(authority.substr(1, close - 1));
    rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
  } else {
    std::size_t portColon = authority.find(':');
    url.address.host = std::string(authority.substr(0, portColon));
    if (portColon != std::string_view::npos) rest = authority.substr(portColon);
  }
  if (!rest.empty()) {
    std::string_view port = rest.substr(1);
    // A colon with nothing after it is accepted and means the same as no port.
    if (!port.empty()) {
      // The digit and length tests come first because std::stoi throws on text that isn't a number
      // or is too large. Five digits fit an int, and the range test then refuses 0 and 65536.
      if (!isDigits(port) || port.size() > 5 || std::stoi(std::string(port)) < 1 ||
          std::stoi(std::string(port)) > 65535) {
        return std::nullopt;
      }
      url.address.port = std::string(port);
    }
  }
  for (char c : url.address.host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\')
      return std::nullopt;
  }
  if (url.address.host.empty()) return std::nullopt;
  return url;
}

// The proxy this run started. Guarded by mu; "ended" is asked of the
// process itself, under the same mutex.
struct ProxyRecord {
  Mutex mu;
  std::optional<Process> proc GUARDED_BY(mu);
  std::string address GUARDED_BY(mu);  // "host:port" that `proc` was started to serve
  // Counts stopBeeProxy calls: a call of ensureBeeProxy that a stop overtook
  // starts no proxy, since nothing would stop it.
  unsigned stops GUARDED_BY(mu) = 0;
};

// Kills the recorded proxy, with everything it started, and forgets it.
void endProxy(ProxyRecord& record) REQUIRES(record.mu) {
  if (record.proc && record.proc->running()) {
    record.proc->kill();
    record.proc->wait();
  }
  record.proc.reset();
  record.address.clear();
}

ProxyRecord& proxyRecord() {
  static ProxyRecord* record = new ProxyRecord;  // lives until the process ends
  return *record;
}

// Characters that cmd.exe gives a meaning of its own, even inside quotes
// for "%" and "!".
bool safeForCmd(std::string_view s, bool spacesAllowed) {
  // Read as unsigned char: where char is signed, the bytes of a non-ASCII letter would be negative
  // and be refused as control characters.
  for (unsigned char c : s) {
    if (c < ' ' ||
        std::string_view("\"&|<>()@^%!").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
    if (!spacesAllowed && c == ' ') return false;
  }
  return true;
}

}  // namespace

Result<Command> helperCommand(const std::string& exe, const std::vector<std::string>& args,
                              const std::string& cmdExe) {
  Command cmd(exe, args);
  cmd.hideWindow = true;
  if (!endsWithNoCase(exe, ".cmd") && !endsWithNoCase(exe, ".bat")) return cmd;
  // The helper's arguments are fixed words and a port number, so refusing
  // anything cmd.exe might read as syntax costs nothing and leaves no way
  // for text to become a command. A path with spaces gets the one pair of
  // quotes that "cmd /c" keeps.
  if (cmdExe.empty()) return Error::other("there is no command interpreter to run " + exe);
  if (!safeForCmd(exe, true))
    return Error::other("the helper's path holds characters that cmd.exe would misread");
  for (const std::string& arg : args) {
    if (arg.empty() || !safeForCmd(arg, false)) {
      return Error::other("an argument holds characters that cmd.exe would misread");
    }
  }
  cmd.program = cmdExe;
  cmd.args = {"/d", "/c", exe};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  return cmd;
}

BeeRun runBee(const Context& ctx, const std::vector<std::string>& args) {
  BeeRun run;
  Result<std::string> exe = beeExe();
  if (!exe.ok()) {
    run.err = exe.error();
    return run;
  }
  Result<Command> cmd = helperCommand(*exe, args, commandInterpreter());
  if (!cmd.ok()) {
    run.err = Error::friendly("Couldn't run Bee's helper: " + cmd.error().text());
    return run;
  }
  Result<Captured> captured = runCapture(ctx, *cmd, CaptureOptions{.mergeStderr = true});
  if (!captured.ok()) {
    run.err = ctx.done() ? ctx.err()
                         : Error::friendly("Couldn't run Bee's helper: " + captured.error().text());
    return run;
  }
  // Kept when the time limit cut the run short; a helper that colours its
  // words for a terminal gets them back plain.
  run.output = withoutTerminalCodes(captured->output);
  if (captured->ended) {
    run.err = captured->ended;
  } else if (captured->exitCode != 0) {
    run.err = Error::other("Bee's helper ended with code " + std::to_string(captured->exitCode));
  }
  return run;
}

std::string withoutTerminalCodes(std::string_view text) {
  constexpr char kEscape = '\x1b';
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != kEscape) {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char kind = text[++i];
    if (kind == '[') {
      // CSI: parameters and intermediates up to one final byte from @ to ~.
      while (++i < text.size() && !(text[i] >= '@' && text[i] <= '~')) {
      }
    } else if (kind == ']') {
      // OSC (a terminal hyperlink among them): up to BEL or ESC \.
      while (++i < text.size() && text[i] != '\a' &&
             !(text[i] == kEscape && i + 1 < text.size() && text[i + 1] == '\\')) {
      }
      if (i < text.size() && text[i] == kEscape) ++i;
    }
    // Any other escape: intermediates (" " to "/"), then one final byte.
    while (i < text.size() && text[i] >= ' ' && text[i] <= '/') ++i;
  }
  return out;
}

std::string findLoginLink(std::string_view output) {
  while (!output.empty()) {
    std::size_t eol = output.find('\n');
    std::string_view line = output.substr(0, eol);
    // The rest is moved on before any test, so each `continue` below goes to the next line and the
    // loop must end.
    output = eol == std::string_view::npos ? std::string_view() : output.substr(eol + 1);
    if (!contains(lowerASCII(line), "link") && !contains(line, "https://")) continue;
    std::size_t start = line.find("https://");
    if (start == std::string_view::npos) continue;
    std::string_view link = line.substr(start);
    std::size_t end = std::string_view::npos;
    for (std::size_t i = 8; i < link.size(); ++i) {
      char c = link[i];
      if (c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == '\'' || c == '<' || c == '>') {
        end = i;
        break;
      }
    }
    link = link.substr(0, end);
    // Punctuation of the sentence around the link isn't part of it: an ending "abc)." becomes
    // "abc". Stopping at 8 keeps the scheme whole, and a bare scheme is then skipped.
    while (link.size() > 8 && (link.back() == '.' || link.back() == ',' || link.back() == ')'))
      link.remove_suffix(1);
    if (link.size() <= 8) continue;
    std::optional<ParsedURL> url = parseURL(link);
    if (url && url->scheme == "https") return std::string(link);
  }
  return std::string();
}

Result<std::string> beeLoginLink(const Context& ctx) {
  BeeRun run = runBee(ctx, {"login", "--no-wait"});
  // Without a run there is no output to read; say why instead.
  if (run.err && (run.err.friendlyMessage() || ctx.done()) && run.output.empty()) return run.err;
  std::string link = findLoginLink(run.output);
  if (!link.empty()) return link;
  if (ctx.done()) return ctx.err();
  std::string said = lowerASCII(run.output);
  if (contains(said, "already") || contains(said, "authenticated")) return std::string();
  return Error::friendly("Bee's helper didn't give a sign-in link. It said: " +
                         helperWords(firstLines(run.output, 3)));
}

BeeStatus beeStatus(const Context& ctx) {
  BeeRun run = runBee(ctx, {"status"});
  std::string said = lowerASCII(run.output);
  BeeStatus status;
  // "authenticated" is also found inside "not authenticated" and "unauthenticated", so both have
  // to be ruled out. A failed run never counts as signed in, whatever it printed.
  status.signedIn = !run.err && contains(said, "authenticated") &&
                    !contains(said, "not authenticated") && !contains(said, "unauthenticated");
  status.message = helperWords(firstLines(run.output, 4));
  return status;
}

std::string firstLines(std::string_view text, int n) {
  text = trimSpace(text);
  std::string out;
  // Joins the lines with spaces: "a", "b", "c" with n = 2 give "a b". A blank line inside the text
  // uses up one of the n.
  for (int i = 0; i < n && !text.empty(); ++i) {
    std::size_t eol = text.find('\n');
    if (i > 0) out += ' ';
    out += text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  }
  return std::string(trimSpace(out));
}

Result<HelperAddress> parseHelperAddress(std::string_view address) {
  std::optional<ParsedURL> url = parseURL(address);
  if (!url) return Error::friendly("The Bee helper address in Settings isn't valid.");
  return url->address;
}

std::vector<std::string> proxyArgs(const HelperAddress& address) {
  std::vector<std::string> args{"proxy"};
  // Without a port in the address the option is left out, and the choice is the helper's.
  if (!address.port.empty()) args.insert(args.end(), {"--port", address.port});
  args.insert(args.end(), {"--idle-timeout", "0"});
  return args;
}

bool helperAnswers(const Context& ctx, const HelperAddress& address) {
  // There is no default port to try, so an address without one counts as not answering.
  if (address.port.empty() || ctx.done()) return false;
  // parseURL took the brackets off an IPv6 host, and an address with a port needs them back: "::1"
  // becomes "[::1]".
  std::string host = contains(address.host, ":") ? "[" + address.host + "]" : address.host;
  HttpResult r = newHttpTransport(kProbeTimeout)
                     ->get(ctx, "http://" + host + ":" + address.port + "/v1/me", {});
  // Any HTTP reply will do, even a refusal such as 401. The question is whether something listens
  // there, not whether the user is signed in.
  return r.failure == HttpFailure::kNone;
}

Error ensureBeeProxy(const Context& ctx, const std::string& address, Clock& clock) {
  Result<HelperAddress> parsed = parseHelperAddress(address);
  if (!parsed.ok()) return parsed.error();
  if (parsed->host != "127.0.0.1" && parsed->host != "localhost") return Error();
  const std::string served = parsed->host + ":" + parsed->port;
  unsigned stopsAtEntry;
  {
    ProxyRecord& record = proxyRecord();
    MutexLock lock(record.mu);
    stopsAtEntry = record.stops;
  }
  if (helperAnswers(ctx, *parsed)) return Error();
  Result<std::string> exe = beeExe();
  if (!exe.ok()) return exe.error();
  {
    ProxyRecord& record = proxyRecord();
    MutexLock lock(record.mu);
    if (record.stops != stopsAtEntry) return Error::other("Bee's helper was stopped");
    // A proxy started for another address (the setting changed) serves
    // nobody now.
    if (record.proc && record.proc->running() && record.address != served) endProxy(record);
    if (!record.proc || !record.proc->running()) {
      Result<Command> cmd = helperCommand(*exe, proxyArgs(*parsed), commandInterpreter());
      if (!cmd.ok()) return Error::friendly("Couldn't start Bee's helper: " + cmd.error().text());
      Result<Process> started = Process::start(*cmd);
      if (!started.ok())
        return Error::friendly("Couldn't start Bee's helper: " + started.error().text());
      record.proc = std::move(*started);
      record.address = served;
    }
  }
  const Clock::TimePoint until = clock.now() + kProxyWait;
  while (clock.now() < until) {
    if (helperAnswers(ctx, *parsed)) return Error();
    if (Error err = clock.sleep(ctx, std::min<Clock::Duration>(kProbeGap, until - clock.now())))
      return err;
  }
  {
    // A proxy that never answered is forgotten, so that the next try starts
    // a fresh one instead of waiting on this one again.
    ProxyRecord& record = proxyRecord();
    MutexLock lock(record.mu);
    if (record.stops == stopsAtEntry && record.address == served) endProxy(record);
  }
  return Error::friendly(
      "Bee's helper didn't start. You may need to sign in to Bee again in Settings.");
}

void stopBeeProxy() {
  ProxyRecord& record = proxyRecord();
  MutexLock lock(record.mu);
  ++record.stops;
  endProxy(record);
}

nlohmann::ordered_json handleBeeLogin(const Context& ctx) {
  Result<std::string> link = beeLoginLink(ctx.withTimeout(kLoginTimeout));
  if (!link.ok() && link.error().is(Error::Kind::kDeadline)) {
    return nlohmann::ordered_json{
        {"error", "Bee's helper didn't give a sign-in link within 60 seconds. Please try again."}};
  }
  if (!link.ok()) return nlohmann::ordered_json{{"error", errMessage(link.error())}};
  return nlohmann::ordered_json{{"link", *link}};
}

nlohmann::ordered_json handleBeeStatus(const Context& ctx) {
  // Looked up before running anything, so a missing helper is told apart from one that is
  // installed but signed out.
  Result<std::string> exe = beeExe();
  if (!exe.ok()) {
    return nlohmann::ordered_json{
        {"installed", false}, {"signedIn", false}, {"message", errMessage(exe.error())}};
  }
  BeeStatus status = beeStatus(ctx.withTimeout(kStatusTimeout));
  return nlohmann::ordered_json{
      {"installed", true}, {"signedIn", status.signedIn}, {"message", status.message}};
}

}  // namespace murmuro
