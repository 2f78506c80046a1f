// Routes: everything between the server and the individual handlers. Every
// request passes hostCheck (a Host of exactly "127.0.0.1" or "localhost",
// any port), then is looked up by its exact path; "/api/..." rows pass the
// guard (the per-run token and POST) before their handler runs, and every
// other path goes to the page route, which answers "/" and the page's own
// files from memory and anything else with 404.
//
// Handlers return their reply value; writeJSON is the one way it becomes a
// response. Thread-safe: requests are handled on many threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/api.h"
#include "shell/app.h"
#include "shell/server.h"

namespace murmuro {

using ApiHandler = ApiReply (*)(App& app, const ApiRequest& req);
using ApiTextHandler = ApiReplyText (*)(App& app, const ApiRequest& req);

// A route has one of the two handlers: one that returns a reply value, or
// one that returns the reply already written as text.
struct ApiRoute {
  std::string_view path;
  ApiHandler handler = nullptr;
  ApiTextHandler textHandler = nullptr;
};

// The guarded rows of the route table.
const std::vector<ApiRoute>& apiRoutes();

// The server's one handler for `app`: the route table wrapped in hostCheck,
// with every API row wrapped in guard.
HttpHandler routes(App& app);

// Refuses any request whose host is not exactly "127.0.0.1" or "localhost"
// with 403, and adds the security headers to every reply of the others.
HttpHandler hostCheck(HttpHandler next);

// Admits a POST carrying app's token, records the call for the idle rule,
// reads the body (at most kMaxBodyBytes) and runs the route's handler; 403
// otherwise.
HttpHandler guard(App& app, const ApiRoute& route);

inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

// Whether a Host value ("localhost:80", "[::1]:80") names this program.
bool hostAllowed(std::string_view host);

// Equal lengths and equal bytes; for equal lengths the time taken does not
// depend on where the first difference lies.
bool constantTimeEqual(std::string_view a, std::string_view b);

// 200 with the value as compact, markup-safe JSON and a line feed.
HttpResponse writeJSON(const ApiReply& value);
// The same for a reply already written as that text.
HttpResponse writeJSON(ApiReplyText text);

// The page route: "/" gives the page's markup with its version, the path
// of each of its other files ("/main.js", "/page.css") that file, other
// paths 404.
HttpResponse handlePage(std::string_view path);

// {"ok":true}; the guard has already recorded the call.
ApiReply handlePing(App& app, const ApiRequest& req);

// {"ok":true}, then raises app.quit 0.3 seconds later so that the reply is
// out before the server closes. A second call changes nothing.
ApiReply handleQuit(App& app, const ApiRequest& req);

}  // namespace murmuro
