#include "shell/routes.h"

#include <chrono>
#include <thread>

#include "base/build_config.h"
#include "base/json_text.h"
#include "desktop/desktop.h"
#include "export/export_runner.h"
#include "settings/settings_api.h"
#include "shell/export_api.h"
#include "shell/saved_export_api.h"
#include "shell/fetch_api.h"
#include "sources/bee_helper.h"
#include "ui/page.h"

namespace murmuro {
namespace {

HttpResponse plainText(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

HttpResponse forbidden() { return plainText(403, "Forbidden\n"); }

// Both members are views into the string given to splitTarget, so that string must outlive them.
struct Target {
  std::string_view host;  // only for an absolute address
  std::string_view path;
};

// Splits "http://host:port/path?query" or "/path?query".
Target splitTarget(std::string_view target) {
  Target t;
  std::size_t scheme = target.find("://");
  if (!target.empty() && target[0] != '/' && scheme != std::string_view::npos) {
    std::string_view rest = target.substr(scheme + 3);
    std::size_t slash = rest.find_first_of("/?");
    t.host = rest.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  t.path = target.substr(0, target.find('?'));
  if (t.path.empty()) t.path = "/";
  return t;
}

// The host part of "name:port" or "[address]:port"; the whole value when it
// cannot be split that way.
std::string_view hostWithoutPort(std::string_view value) {
  // "[::1]:80" gives "::1". Without a port after the bracket the value comes back whole, brackets
  // included.
  if (!value.empty() && value[0] == '[') {
    std::size_t close = value.find(']');
    if (close == std::string_view::npos || close + 1 >= value.size() || value[close + 1] != ':')
      return value;
    if (value.find_first_of("[]", close + 1) != std::string_view::npos) return value;
    return value.substr(1, close - 1);
  }
  std::size_t colon = value.rfind(':');
  if (colon == std::string_view::npos) return value;
  std::string_view name = value.substr(0, colon);
  // A second colon or a stray bracket means this is not name:port, so a bare "::1" stays whole
  // instead of losing its last group.
  if (name.find_first_of(":[]") != std::string_view::npos ||
      value.find_first_of("[]", colon) != std::string_view::npos) {
    return value;
  }
  return name;
}

}  // namespace

// Compares exact text, so an empty host, other letter case or another spelling of the loopback
// address is refused.
bool hostAllowed(std::string_view host) {
  std::string_view name = hostWithoutPort(host);
  return name == "127.0.0.1" || name == "localhost";
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at; volatile keeps the compiler from stopping early.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences gather by OR and never clear: 'a' (0x61) against 'c' (0x63) sets 0x02, which
    // later equal bytes leave set.
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

namespace {

HttpResponse jsonResponse() {
  HttpResponse r;
  r.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
  return r;
}

}  // namespace

HttpResponse writeJSON(const ApiReply& value) {
  HttpResponse r = jsonResponse();
  // The newline matches the one that ends a job's ready-made reply text.
  r.body = jsonText(value) + "\n";
  return r;
}

// The response shares the text instead of copying it, so repeated polls of a finished job send the
// same bytes.
HttpResponse writeJSON(ApiReplyText text) {
  HttpResponse r = jsonResponse();
  r.sharedBody = std::move(text);
  return r;
}

HttpResponse handlePage(std::string_view path) {
  // The markup's version is put in once; every other file is served as built.
  static const std::string markup = [] {
    std::string text;
    for (const PageFile& file : pageFiles())
      if (file.path == "/") text = file.bytes;
    std::size_t at = text.find("{{VERSION}}");
    if (at != std::string::npos) text.replace(at, 11, kVersion);
    return text;
  }();
  for (const PageFile& file : pageFiles()) {
    if (file.path != path) continue;
    HttpResponse r;
    r.headers = {{"Content-Type", std::string(file.contentType)},
                 {"Cache-Control", "no-store"},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Referrer-Policy", "no-referrer"}};
    r.body = path == "/" ? markup : std::string(file.bytes);
    return r;
  }
  return plainText(404, "404 page not found\n");
}

// The useful effect comes from guard, which records the time before calling this, so that the main
// loop does not count the page as gone.
ApiReply handlePing(App&, const ApiRequest&) { return ApiReply{{"ok", true}}; }

ApiReply handleQuit(App& app, const ApiRequest&) {
  // Raising quit twice is harmless, so a second call needs no bookkeeping.
  Context quit = app.quit;
  // The delay gives this reply time to go out before the main loop wakes and the process ends. The
  // detached thread holds its own copy of the context and does not touch app.
  std::thread([quit] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    quit.cancel();
  }).detach();
  return ApiReply{{"ok", true}};
}

namespace {

// The settings call lives with the settings; it needs only the store. Its
// view also names the formats the export runner writes, in the runner's
// order, for the page to offer.
ApiReply settingsRoute(App& app, const ApiRequest& req) {
  ApiReply reply = handleSettings(*app.settings, req.body, req.bodyOk);
  if (auto view = reply.find("settings"); view != reply.end()) {
    ApiReply formats = ApiReply::array();
    for (std::string_view name : formatNames()) formats.push_back(name);
    (*view)["allFormats"] = std::move(formats);
  }
  return reply;
}

// Bee's sign-in and status calls live with the helper; they read no body.
ApiReply beeLoginRoute(App&, const ApiRequest& req) { return handleBeeLogin(req.ctx); }
ApiReply beeStatusRoute(App&, const ApiRequest& req) { return handleBeeStatus(req.ctx); }

}  // namespace

const std::vector<ApiRoute>& apiRoutes() {
  static const std::vector<ApiRoute> table = {
      {"/api/settings", settingsRoute},
      {"/api/test", handleTest},
      {"/api/fetch", handleFetch},
      {"/api/job", nullptr, handleJob},
      {"/api/preview", handlePreview},
      {"/api/cancel", handleCancel},
      {"/api/export", handleExport},
      {"/api/new", handleNewItems},
      {"/api/hidden", handleHidden},
      {"/api/pick-folder", handlePickFolder},
      {"/api/open-folder", handleOpenFolder},
      {"/api/saved-exports", handleSavedExports},
      {"/api/save-export", handleSaveExport},
      {"/api/rename-export", handleRenameExport},
      {"/api/remove-export", handleRemoveExport},
      {"/api/schedule-export", handleScheduleExport},
      {"/api/run-export", handleRunExport},
      {"/api/bee/login", beeLoginRoute},
      {"/api/bee/status", beeStatusRoute},
      {"/api/ping", handlePing},
      {"/api/quit", handleQuit},
  };
  return table;
}

// The page's scripts and styles come only from its own files: nothing in
// the page runs or styles inline, so text that a service sends could never
// run even if it were ever taken as markup.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

HttpHandler hostCheck(HttpHandler next) {
  return [next = std::move(next)](HttpRequest& req) {
    Target t = splitTarget(req.target());
    std::string host = t.host.empty() ? req.header("Host") : std::string(t.host);
    if (!hostAllowed(host)) return forbidden();
    HttpResponse r = next(req);
    r.headers.insert(r.headers.begin(), {{"X-Frame-Options", "DENY"},
                                         {"Content-Security-Policy", kContentSecurityPolicy}});
    return r;
  };
}

// The handler keeps a reference to app, which must outlive it, and its own copy of route.
HttpHandler guard(App& app, const ApiRoute& route) {
  return [&app, route](HttpRequest& req) {
    if (!constantTimeEqual(req.header("X-App-Token"), app.token) || req.method() != "POST")
      return forbidden();
    // Comes after the token check, so a refused request neither keeps the program from going idle
    // nor removes the launch page.
    app.setLastPing(app.clock.now());
    removeLaunchPage();  // the page that holds the token has done its work
    ApiRequest api;
    Result<std::string> body = req.readBody(kMaxBodyBytes);
    // An unreadable or oversized body does not end the call: the handler runs with an empty body
    // and bodyOk false, and decides for itself.
    api.bodyOk = body.ok();
    if (body.ok()) api.body = std::move(*body);
    api.ctx = req.context();
    if (route.textHandler != nullptr) return writeJSON(route.textHandler(app, api));
    return writeJSON(route.handler(app, api));
  };
}

HttpHandler routes(App& app) {
  auto table = std::make_shared<std::vector<std::pair<std::string_view, HttpHandler>>>();
  for (const ApiRoute& route : apiRoutes()) table->emplace_back(route.path, guard(app, route));
  return hostCheck([table](HttpRequest& req) {
    std::string_view path = splitTarget(req.target()).path;
    for (const auto& [routePath, handler] : *table) {
      if (path == routePath) return handler(req);
    }
    return handlePage(path);
  });
}

}  // namespace murmuro
