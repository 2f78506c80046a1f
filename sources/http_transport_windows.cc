// HttpTransport on WinHTTP, in synchronous mode. The system's proxy settings
// and certificate checks apply; redirects are followed here. The
// context (with the whole-request time-out as its deadline) ends a request
// in flight: the caller stops waiting at once and the request handle is
// closed, which makes the blocked WinHTTP call return.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/utf8.h"
#include "base/system_library_windows.h"
#include "base/wide_windows.h"
#include "sources/http_transport.h"

namespace murmuro {
namespace {

// WinHTTP is not a known DLL, so its functions are bound from the system
// folder rather than imported (see base/system_library_windows.h).
struct WinHttpApi {
  decltype(&::WinHttpAddRequestHeaders) addRequestHeaders = nullptr;
  decltype(&::WinHttpCloseHandle) closeHandle = nullptr;
  decltype(&::WinHttpConnect) connect = nullptr;
  decltype(&::WinHttpCrackUrl) crackUrl = nullptr;
  decltype(&::WinHttpOpen) open = nullptr;
  decltype(&::WinHttpOpenRequest) openRequest = nullptr;
  decltype(&::WinHttpQueryHeaders) queryHeaders = nullptr;
  decltype(&::WinHttpReadData) readData = nullptr;
  decltype(&::WinHttpReceiveResponse) receiveResponse = nullptr;
  decltype(&::WinHttpSendRequest) sendRequest = nullptr;
  decltype(&::WinHttpSetOption) setOption = nullptr;
  decltype(&::WinHttpSetTimeouts) setTimeouts = nullptr;
  bool complete = false;
};

const WinHttpApi& winHttp() {
  static const WinHttpApi table = [] {
    WinHttpApi api;
    api.addRequestHeaders =
        systemFunction<decltype(api.addRequestHeaders)>(L"winhttp.dll", "WinHttpAddRequestHeaders");
    api.closeHandle =
        systemFunction<decltype(api.closeHandle)>(L"winhttp.dll", "WinHttpCloseHandle");
    api.connect = systemFunction<decltype(api.connect)>(L"winhttp.dll", "WinHttpConnect");
    api.crackUrl = systemFunction<decltype(api.crackUrl)>(L"winhttp.dll", "WinHttpCrackUrl");
    api.open = systemFunction<decltype(api.open)>(L"winhttp.dll", "WinHttpOpen");
    api.openRequest =
        systemFunction<decltype(api.openRequest)>(L"winhttp.dll", "WinHttpOpenRequest");
    api.queryHeaders =
        systemFunction<decltype(api.queryHeaders)>(L"winhttp.dll", "WinHttpQueryHeaders");
    api.readData = systemFunction<decltype(api.readData)>(L"winhttp.dll", "WinHttpReadData");
    api.receiveResponse =
        systemFunction<decltype(api.receiveResponse)>(L"winhttp.dll", "WinHttpReceiveResponse");
    api.sendRequest =
        systemFunction<decltype(api.sendRequest)>(L"winhttp.dll", "WinHttpSendRequest");
    api.setOption = systemFunction<decltype(api.setOption)>(L"winhttp.dll", "WinHttpSetOption");
    api.setTimeouts =
        systemFunction<decltype(api.setTimeouts)>(L"winhttp.dll", "WinHttpSetTimeouts");
    api.complete = api.addRequestHeaders && api.closeHandle && api.connect && api.crackUrl &&
                   api.open && api.openRequest && api.queryHeaders && api.readData &&
                   api.receiveResponse && api.sendRequest && api.setOption && api.setTimeouts;
    return api;
  }();
  return table;
}

// The one translation of WinHTTP's codes: which of them mean that the
// network, rather than this program, let the request down.
HttpFailure classify(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return HttpFailure::kBadRequest;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return HttpFailure::kUnreachable;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_RESEND_REQUEST:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      return HttpFailure::kNetwork;
    default:
      return HttpFailure::kOther;
  }
}

std::string errorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                    FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                GetModuleHandleW(L"winhttp.dll"), code, 0,
                                reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (length > 0 && text) {
    out = narrow(std::wstring_view(text, length));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
      out.pop_back();
    }
  }
  if (text) LocalFree(text);
  if (out.empty()) out = "WinHTTP error " + std::to_string(code);
  return out;
}

// A handle that either thread may close: the request task when it moves on
// to the next hop or finishes, or the caller to cancel. After close() the
// holder stays shut, so a hop that starts after cancellation gets nothing.
class SharedHandle {
 public:
  explicit SharedHandle(HINTERNET h) : h_(h) {}
  ~SharedHandle() { close(); }
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;

  HINTERNET get() {
    MutexLock lock(mu_);
    return h_;
  }
  // Closes the current handle and holds `h` instead (closed at once when
  // the holder has been shut).
  void reset(HINTERNET h) {
    MutexLock lock(mu_);
    if (h_) winHttp().closeHandle(h_);
    h_ = nullptr;
    if (!shut_) {
      h_ = h;
    } else if (h) {
      winHttp().closeHandle(h);
    }
  }
  void close() {
    MutexLock lock(mu_);
    shut_ = true;
    if (h_) winHttp().closeHandle(h_);
    h_ = nullptr;
  }

 private:
  Mutex mu_;
  HINTERNET h_ GUARDED_BY(mu_);
  bool shut_ GUARDED_BY(mu_) = false;
};

HttpResult fail(HttpFailure failure, Error err) {
  HttpResult r;
  r.failure = failure;
  r.err = std::move(err);
  return r;
}

HttpResult failLast() {
  DWORD code = GetLastError();
  return fail(classify(code), Error::other(errorText(code)));
}

using Session = std::shared_ptr<void>;  // a WinHTTP session handle

constexpr int kMaxRedirects = 10;

// Where one request goes.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  bool secure = false;
  std::wstring path;  // with the query

  bool sameOrigin(const Target& o) const {
    return host == o.host && port == o.port && secure == o.secure;
  }
};

std::optional<Target> crack(const std::wstring& url) {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!winHttp().crackUrl(url.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0) {
    return std::nullopt;
  }
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (t.path.empty()) t.path = L"/";
  return t;
}

// The target of a Location header, read against the request it answered.
std::optional<Target> resolve(const Target& from, const std::wstring& location) {
  if (location.rfind(L"http://", 0) == 0 || location.rfind(L"https://", 0) == 0) {
    return crack(location);
  }
  if (location.rfind(L"//", 0) == 0) return crack((from.secure ? L"https:" : L"http:") + location);
  // Another scheme ("ftp://..."): no address this client can follow, not a
  // relative path on this server.
  const std::size_t colon = location.find(L':');
  if (colon != std::wstring::npos && colon > 0 && location.find_first_of(L"/?#") > colon &&
      std::all_of(location.begin(), location.begin() + colon, [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
               c == L'+' || c == L'-' || c == L'.';
      })) {
    return std::nullopt;
  }
  Target t = from;
  if (location.rfind(L"/", 0) == 0) {
    t.path = location;
  } else {
    std::wstring dir = from.path.substr(0, from.path.find(L'?'));
    t.path = dir.substr(0, dir.rfind(L'/') + 1) + location;
  }
  return t;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request with its redirects, blocking. Runs on a thread of its own so
// that the caller can walk away from it (see get below); everything it
// touches is owned by the call. WinHTTP's own redirects are off: it would
// send the Authorization header on to any host, and this follows redirects
// itself, dropping that header whenever the origin changes.
struct Exchange {
  Session session;
  Target target;
  Headers headers;
  int phaseTimeoutMs = 0;
  SharedHandle request{nullptr};  // the hop in flight, closed to cancel it

  HttpResult run() {
    bool withAuth = true;
    for (int hop = 0;; ++hop) {
      std::wstring location;
      HttpResult r = once(withAuth, location);
      if (r.failure != HttpFailure::kNone || !isRedirect(r.response.status) || location.empty()) {
        return r;
      }
      if (hop == kMaxRedirects)
        return fail(HttpFailure::kOther, Error::other("too many redirects"));
      std::optional<Target> next = resolve(target, location);
      if (!next)
        return fail(HttpFailure::kOther, Error::other("a redirect to an unusable address"));
      if (!next->sameOrigin(target)) withAuth = false;
      target = std::move(*next);
    }
  }

  HttpResult once(bool withAuth, std::wstring& location) {
    SharedHandle connection(winHttp().connect(session.get(), target.host.c_str(), target.port, 0));
    if (!connection.get()) return failLast();
    request.reset(winHttp().openRequest(connection.get(), L"GET", target.path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        target.secure ? WINHTTP_FLAG_SECURE : 0));
    HINTERNET h = request.get();
    if (!h) return failLast();
    winHttp().setTimeouts(h, phaseTimeoutMs, phaseTimeoutMs, phaseTimeoutMs, phaseTimeoutMs);
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    winHttp().setOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
    for (const auto& [name, value] : headers) {
      if (!withAuth && name == "Authorization") continue;
      std::wstring line = wide(name + ": " + value);
      if (!winHttp().addRequestHeaders(h, line.c_str(), static_cast<DWORD>(-1),
                                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return failLast();
      }
    }
    if (!winHttp().sendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                               0) ||
        !winHttp().receiveResponse(h, nullptr)) {
      return failLast();
    }

    HttpResult result;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!winHttp().queryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
      return failLast();
    }
    result.response.status = static_cast<int>(status);
    result.response.retryAfter = header(h, WINHTTP_QUERY_RETRY_AFTER);
    if (isRedirect(result.response.status)) {
      location = wide(header(h, WINHTTP_QUERY_LOCATION));
      if (!location.empty()) return result;  // its body does not matter
    }
    DWORD announced = 0;
    size = sizeof announced;
    bool knownLength = winHttp().queryHeaders(
        h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
        &announced, &size, WINHTTP_NO_HEADER_INDEX);

    std::string& body = result.response.body;
    // Room for the whole announced body at once spares the copies of a
    // growing buffer.
    if (knownLength) body.reserve(std::min<std::size_t>(announced, kMaxReplyBytes));
    std::vector<char> buffer(64 * 1024);
    while (body.size() < kMaxReplyBytes) {
      DWORD want = static_cast<DWORD>(std::min(buffer.size(), kMaxReplyBytes - body.size()));
      DWORD got = 0;
      if (!winHttp().readData(h, buffer.data(), want, &got)) return failLast();
      if (got == 0) break;
      body.append(buffer.data(), got);
    }
    // More than the cap announced, or the cap filled with more to come.
    if (body.size() >= kMaxReplyBytes) {
      DWORD more = 0;
      result.response.truncated = (knownLength && announced > kMaxReplyBytes) ||
                                  (winHttp().readData(h, buffer.data(), 1, &more) && more > 0);
    }
    // A connection that closed before the announced end is a broken one.
    if (knownLength && body.size() < announced && body.size() < kMaxReplyBytes) {
      return fail(HttpFailure::kNetwork,
                  Error::other("the connection closed in the middle of the reply"));
    }
    return result;
  }

  // A header of the reply as text, or empty.
  static std::string header(HINTERNET h, DWORD which) {
    DWORD size = 0;
    winHttp().queryHeaders(h, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                           WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::string();
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
    if (!winHttp().queryHeaders(h, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                                WINHTTP_NO_HEADER_INDEX)) {
      return std::string();
    }
    return narrow(std::wstring_view(text.data(), size / sizeof(wchar_t)));
  }
};

class WinHttpTransport : public HttpTransport {
 public:
  explicit WinHttpTransport(std::chrono::milliseconds timeout) : timeout_(timeout) {
    if (!winHttp().complete) {
      openError_ = ERROR_MOD_NOT_FOUND;
      return;
    }
    HINTERNET h = winHttp().open(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h) {
      // Before Windows 8.1 there is no automatic proxy; take the configured one.
      h = winHttp().open(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (h) {
      session_ = Session(h, [](void* s) { winHttp().closeHandle(s); });
    } else {
      openError_ = GetLastError();
    }
  }

  HttpResult get(const Context& ctx, const std::string& url, const Headers& headers) override {
    if (ctx.done()) return fail(HttpFailure::kOther, ctx.err());
    if (!session_) return fail(HttpFailure::kOther, Error::other(errorText(openError_)));

    std::optional<Target> target = crack(wide(url));
    if (!target) return fail(HttpFailure::kBadRequest, Error::other("invalid address " + url));

    auto exchange = std::make_shared<Exchange>();
    exchange->session = session_;
    exchange->target = std::move(*target);
    exchange->headers = headers;
    exchange->phaseTimeoutMs = static_cast<int>(std::min<long long>(timeout_.count(), 0x7fffffff));

    // The exchange runs on its own thread and the caller waits for it or for
    // the context, with the whole-request time-out as deadline. Closing the
    // request handle ends a blocked WinHTTP call on Windows; where it does
    // not, the caller still returns at once and the thread finishes alone.
    struct Outcome {
      Mutex mu;
      CondVar ready;
      std::optional<HttpResult> result GUARDED_BY(mu);
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([exchange, outcome] {
      HttpResult r = exchange->run();
      MutexLock lock(outcome->mu);
      outcome->result = std::move(r);
      outcome->ready.notifyAll();
    }).detach();

    Context bounded = ctx.withTimeout(timeout_);
    Context::Registration wake = bounded.onDone([outcome] {
      MutexLock lock(outcome->mu);
      outcome->ready.notifyAll();
    });
    MutexLock lock(outcome->mu);
    while (!outcome->result && !bounded.done()) outcome->ready.wait(outcome->mu);
    if (outcome->result && !ctx.done()) return std::move(*outcome->result);
    lock.unlock();
    exchange->request.close();
    if (ctx.done()) return fail(HttpFailure::kOther, ctx.err());
    return fail(HttpFailure::kNetwork, Error::other("the request timed out"));
  }

 private:
  // Constant after construction.
  const std::chrono::milliseconds timeout_;
  Session session_;
  DWORD openError_ = 0;
};

}  // namespace

std::unique_ptr<HttpTransport> newHttpTransport(std::chrono::milliseconds timeout) {
  return std::make_unique<WinHttpTransport>(timeout);
}

}  // namespace murmuro
