// Which requests the Linux transport sends through a proxy named by the
// environment, with a fake proxy on loopback that records what it gets.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sources/http_transport.h"
#include "tests/support/fake_http_server.h"

namespace murmuro {
namespace {

using test::FakeHttpServer;
using test::FakeReply;

class ProxyEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) unsetenv(name);
    proxy_.setHandler(
        [](const test::SeenRequest&) { return FakeReply::json(R"({"via":"proxy"})"); });
  }
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
  }
  HttpResult get(const std::string& url) {
    return newHttpTransport(std::chrono::seconds(20))->get(Context::background(), url, {});
  }

  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                           "all_proxy",  "no_proxy",    "NO_PROXY"};
  FakeHttpServer proxy_;
};

TEST_F(ProxyEnv, LoopbackAddressesNeverGoThroughTheProxy) {
  FakeHttpServer service;
  service.setHandler(
      [](const test::SeenRequest&) { return FakeReply::json(R"({"via":"direct"})"); });
  setenv("http_proxy", proxy_.address().c_str(), 1);
  setenv("ALL_PROXY", proxy_.address().c_str(), 1);
  setenv("no_proxy", "example.org", 1);  // the user's own list does not name loopback
  const std::string port = std::to_string(service.port());
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    HttpResult r = get("http://" + host + ":" + port + "/probe");
    ASSERT_EQ(r.failure, HttpFailure::kNone) << r.err.text();
    EXPECT_EQ(r.response.body, R"({"via":"direct"})");
  }
  // The rest of 127/8 too; nothing listens there, so the request fails.
  EXPECT_EQ(get("http://127.0.0.2:" + port + "/probe").failure, HttpFailure::kUnreachable);
  EXPECT_TRUE(proxy_.requests().empty());
}

TEST_F(ProxyEnv, ServicesUseTheProxyUnlessNoProxyNamesThem) {
  setenv("http_proxy", proxy_.address().c_str(), 1);
  HttpResult r = get("http://service.invalid/things");
  ASSERT_EQ(r.failure, HttpFailure::kNone) << r.err.text();
  EXPECT_EQ(r.response.body, R"({"via":"proxy"})");
  ASSERT_EQ(proxy_.requests().size(), 1u);
  EXPECT_EQ(proxy_.requests()[0].path, "http://service.invalid/things");

  setenv("no_proxy", "service.invalid", 1);
  EXPECT_NE(get("http://service.invalid/things").failure,
            HttpFailure::kNone);  // direct: no such host
  EXPECT_EQ(proxy_.requests().size(), 1u);
}

}  // namespace
}  // namespace murmuro
