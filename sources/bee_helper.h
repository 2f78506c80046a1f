// Bee's command-line helper: an outside program, found as "bee" on the
// executable search path, that signs the user in to Bee and can serve Bee's
// developer API as a local proxy for the signed-in user.
//
// Three command lines are used, with fixed words and a port number as
// arguments: "login --no-wait", "status" and
// "proxy [--port P] --idle-timeout 0". Sign-in and status runs are
// short-lived and killed when their context ends. The proxy is started on
// demand, at most one per program run, and only the one this run started is
// ever stopped.
//
// Thread-safe: every function may be called from any thread; the record of
// the proxy this run started is guarded by one mutex, which is never held
// while probing or waiting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/process.h"

namespace murmuro {

// The full path of the helper program, or the Friendly error that it isn't
// installed. On Windows the search tries the extensions of PATHEXT, so the
// ".cmd" shim of a package-manager install is found.
Result<std::string> beeExe();

// The system's cmd.exe on Windows; empty elsewhere.
std::string commandInterpreter();

// The command that runs `exe` with `args`, hidden. A ".cmd" or ".bat" file
// runs through `cmdExe` ("cmd.exe /d /c exe args..."); since cmd.exe reads
// its command line by its own rules, such a run is refused (an error) when
// the path or an argument holds a character that cmd.exe treats specially,
// or an argument holds white space. Anything else runs directly.
Result<Command> helperCommand(const std::string& exe, const std::vector<std::string>& args,
                              const std::string& cmdExe);

struct BeeRun {
  std::string output;  // standard output and standard error, as they came, without terminal codes
  Error err;           // ok when the helper ended with success
};

// Runs the helper once with `args`. On a failure status err says so; when
// the helper cannot be found or started, err is the Friendly error for that
// and output is empty; when ctx ends first, the helper is killed and err is
// ctx's error, beside the output gathered so far.
BeeRun runBee(const Context& ctx, const std::vector<std::string>& args);

// `text` without the escape sequences of a terminal: colours and other
// control sequences (ESC [ ... final byte), operating-system commands such
// as hyperlinks (ESC ] ... BEL or ESC \\), and two-byte escapes.
std::string withoutTerminalCodes(std::string_view text);

// The sign-in link in the helper's login output: the first https:// address
// on a line that mentions "link" or holds "https://", without trailing
// ".", "," and ")". Empty when there is none.
std::string findLoginLink(std::string_view output);

// Runs "login --no-wait" and returns the sign-in link, or empty text when
// the helper says the user is signed in already. Errors: the helper missing
// or not starting, ctx ending, or "Bee's helper didn't give a sign-in link.
// It said: ..." with the start of its output.
Result<std::string> beeLoginLink(const Context& ctx);

struct BeeStatus {
  bool signedIn = false;
  std::string message;  // the first lines of the helper's output
};

// Runs "status": signed in when it succeeds and says "authenticated" (but
// not "not authenticated" or "unauthenticated"), in any letter case.
BeeStatus beeStatus(const Context& ctx);

// The first n lines of the trimmed text, joined by single spaces, trimmed.
std::string firstLines(std::string_view text, int n);

// The host and port of a helper address such as "http://127.0.0.1:8787".
struct HelperAddress {
  std::string host;  // without brackets for an IPv6 address
  std::string port;  // digits, or empty when the address has none
};

// Reads "scheme://host[:port][/...]". The Friendly error "The Bee helper
// address in Settings isn't valid." when it is not such an address, has no
// host, or has a port that is not a number from 1 to 65535.
Result<HelperAddress> parseHelperAddress(std::string_view address);

// "proxy", then "--port" and the port when there is one, then
// "--idle-timeout" and "0".
std::vector<std::string> proxyArgs(const HelperAddress& address);

// Whether something answers an HTTP GET of "/v1/me" at host:port within 3
// seconds, whatever its status. No for an empty port, or once ctx ends.
bool helperAnswers(const Context& ctx, const HelperAddress& address);

// Makes sure that a helper proxy answers at `address` when it is
// "127.0.0.1" or "localhost" (any other host is left alone: ok at once).
// Starts the helper's proxy unless one that this run started still runs,
// then probes every 400 ms (timed by `clock`) for up to 12 seconds. Returns
// ok once it answers; else the Friendly error for an invalid address, a
// missing helper, a proxy that can't start or doesn't answer in time; or
// ctx's error when ctx ends first, leaving a started proxy running. When
// stopBeeProxy runs during the call, no proxy is started (an error instead).
Error ensureBeeProxy(const Context& ctx, const std::string& address, Clock& clock = realClock());

// Kills the proxy that this run started (with everything it started), if it
// still runs, and waits for it to end; a call of ensureBeeProxy under way
// starts none after it. A proxy started some other way is never touched.
void stopBeeProxy();

// The "/api/bee/login" call: {"link": link} (empty when signed in already)
// or {"error": sentence}. The run gets at most 60 seconds.
nlohmann::ordered_json handleBeeLogin(const Context& ctx);

// The "/api/bee/status" call: {"installed", "signedIn", "message"}. The run
// gets at most 30 seconds.
nlohmann::ordered_json handleBeeStatus(const Context& ctx);

}  // namespace murmuro
