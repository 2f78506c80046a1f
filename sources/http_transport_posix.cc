// HttpTransport on libcurl. Each request runs on its own easy handle inside a
// multi handle, so that the context's end can wake the wait at once with
// curl_multi_wakeup instead of at the next progress tick.
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/utf8.h"
#include "sources/http_transport.h"

namespace murmuro {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The hosts that never go through a proxy: libcurl takes the proxy from
// http_proxy, https_proxy and ALL_PROXY as users expect, and the user's own
// no_proxy list, but would send loopback (Bee's local helper) there too.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.0/8,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return list + "," + v;
  }
  return list;
}

// What the callbacks collect while one transfer runs.
struct Transfer {
  std::string body;
  std::string retryAfter;
  bool truncated = false;  // the body reached kMaxReplyBytes; the rest was refused
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  size_t room = kMaxReplyBytes - t->body.size();
  if (length > room) {
    t->body.append(data, room);
    t->truncated = true;
    return 0;  // ends the transfer; the body stays as cut
  }
  t->body.append(data, length);
  return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithNoCase(line, "http/")) {
    // A new reply begins (after a redirect or an interim reply): only the
    // final one counts.
    t->body.clear();
    t->retryAfter.clear();
  } else if (startsWithNoCase(line, "retry-after:")) {
    t->retryAfter = std::string(trimSpace(line.substr(12)));
  } else if (startsWithNoCase(line, "content-length:")) {
    // The body arrives in pieces; room for all of it at once spares the
    // copies of a growing buffer.
    std::string_view value = trimSpace(line.substr(15));
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && end == value.data() + value.size())
      t->body.reserve(std::min(length, kMaxReplyBytes));
  }
  return size * count;
}

// The one translation of curl's codes: which of them mean that the network,
// rather than this program, let the request down.
HttpFailure classify(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return HttpFailure::kBadRequest;
    // A request for http or https that met another scheme: a redirect
    // elsewhere (ftp://), or a reply that is no HTTP at all, which libcurl
    // takes for HTTP/0.9. What came back is unusable, as WinHTTP says too.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::kUnreachable;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
      return HttpFailure::kNetwork;
    default:
      return HttpFailure::kOther;
  }
}

class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(std::chrono::milliseconds timeout) : timeout_(timeout) { initCurlOnce(); }

  HttpResult get(const Context& ctx, const std::string& url, const Headers& headers) override {
    HttpResult result;
    if (ctx.done()) return fail(HttpFailure::kOther, ctx.err());

    Transfer transfer;
    char detail[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                curl_multi_cleanup);
    if (!easy || !multi) return fail(HttpFailure::kOther, Error::other("HTTP client unavailable"));

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
    for (const auto& [name, value] : headers) {
      std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(list.get(), line.c_str());
      if (!grown) return fail(HttpFailure::kOther, Error::other("out of memory"));
      list.release();
      list.reset(grown);
    }

    CURL* h = easy.get();
    // Only http and https are asked for; anything else is the caller's mistake.
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
      return fail(HttpFailure::kBadRequest, Error::other("not an http or https address: " + url));
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    std::string noProxy = noProxyList();
    curl_easy_setopt(h, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);

    curl_multi_add_handle(multi.get(), h);
    CURLcode code = run(ctx, multi.get());
    curl_multi_remove_handle(multi.get(), h);

    if (ctx.done()) return fail(HttpFailure::kOther, ctx.err());
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.truncated)) {
      std::string text = detail[0] ? detail : curl_easy_strerror(code);
      return fail(classify(code), Error::other(text));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.response.status = static_cast<int>(status);
    result.response.retryAfter = std::move(transfer.retryAfter);
    result.response.body = std::move(transfer.body);
    result.response.truncated = transfer.truncated;
    return result;
  }

 private:
  static HttpResult fail(HttpFailure failure, Error err) {
    HttpResult r;
    r.failure = failure;
    r.err = std::move(err);
    return r;
  }

  // Drives the transfer until it completes or ctx ends; returns its code
  // (meaningless once ctx has ended).
  static CURLcode run(const Context& ctx, CURLM* multi) {
    Context::Registration wake = ctx.onDone([multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (!ctx.done()) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
      if (running == 0) break;
      if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) return msg->data.result;
    }
    return CURLE_ABORTED_BY_CALLBACK;
  }

  // Constant after construction.
  const std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<HttpTransport> newHttpTransport(std::chrono::milliseconds timeout) {
  return std::make_unique<CurlTransport>(timeout);
}

}  // namespace murmuro
