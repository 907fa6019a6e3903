// A transfer that names its own proxy goes through it, with the proxy's credentials, and never shows them;
// one without goes direct. Against devserver's CONNECT proxies, whose counters tell where a request went.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/internet.h"
#include "platform/settings.h"
#include "support/devserver_process.h"
#include "support/sockets.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// An empty proxyUrl, the default, asks for a direct transfer, so both routes pass through here and
// differ in that one field.
HttpResponse get(const std::string& url, const std::string& proxyUrl = {}) {
  HttpRequest request;
  request.url = url;
  request.headerLines = {"Accept: */*"};
  request.proxyUrl = proxyUrl;
  return systemInternet().perform(std::move(request));
}

// Asks without a proxy, so reading the counters never adds to those of the proxies; the /stats
// request is not in the server's own count either, as the totals below show. A body that is not
// JSON gives a discarded value instead of an exception from parse().
nlohmann::json stats(const test::DevserverProcess& server) {
  const HttpResponse answer = get("https://" + server.searchHost() + "/stats");
  EXPECT_EQ(answer.status, 200) << gbkToUtf8(transferErrorText(answer.error));
  return nlohmann::json::parse(answer.body, nullptr, false);
}

class ProxyTransferTest : public ::testing::Test {
 protected:
  // Limits and settings outlive a single test, so both are put back here even when a test changed
  // just one of them; otherwise a shortened stall limit or a server that is gone would leak into
  // the next test.
  void TearDown() override {
    setInternetLimits(InternetLimits());
    useSettings(readSettings());
  }
};

TEST_F(ProxyTransferTest, GoesThroughTheProxyItNamesAndDirectWithoutOne) {
  test::DevserverProcess server({.proxies = {{}, {}}});
  server.applyToSettings();
  const std::string page = "https://" + server.searchHost() + "/s?wd=abc";

  const HttpResponse viaSecond = get(page, "http://" + server.proxyHosts()[1]);
  ASSERT_EQ(viaSecond.error, TransferError::None) << gbkToUtf8(transferErrorText(viaSecond.error));
  EXPECT_EQ(viaSecond.status, 200);
  const HttpResponse direct = get(page);
  // The same body by each route shows that the proxy changes the way to the page and not the page.
  EXPECT_EQ(direct.body, viaSecond.body);
  const HttpResponse viaFirst = get(page, "http://" + server.proxyHosts()[0]);
  EXPECT_EQ(viaFirst.body, viaSecond.body);
  const HttpResponse viaSecondAgain = get(page, "http://" + server.proxyHosts()[1]);
  EXPECT_EQ(viaSecondAgain.status, 200);

  const nlohmann::json counts = stats(server);
  // One request through the first proxy, two through the second and one direct make four. The
  // direct one is in this total but in neither proxy's count.
  EXPECT_EQ(counts["requests"], 4);
  // Each proxy carried exactly the requests that named it; a kept-alive tunnel may carry several.
  EXPECT_EQ(counts["proxies"][0]["requests"], 1);
  EXPECT_EQ(counts["proxies"][1]["requests"], 2);
  EXPECT_GE(counts["proxies"][1]["tunnels"], 1);
}

TEST_F(ProxyTransferTest, CredentialsGoToTheProxyAndNowhereElse) {
  test::DevserverProcess server({.proxies = {{.credentials = "zv-agent:s3cret-pw"}}});
  server.applyToSettings();
  const std::string page = "https://" + server.searchHost() + "/s?wd=abc";
  const std::string proxy = server.proxyHosts()[0];

  // The credentials travel in the user part of the proxy URL, before the "@".
  const HttpResponse right = get(page, "http://zv-agent:s3cret-pw@" + proxy);
  EXPECT_EQ(right.error, TransferError::None) << gbkToUtf8(transferErrorText(right.error));
  EXPECT_EQ(right.status, 200);

  // One attempt with a wrong password and one with no credentials at all: both must end as
  // ProxyRefused.
  for (const std::string& wrong : {"http://zv-agent:wrong-pw@" + proxy, "http://" + proxy}) {
    SCOPED_TRACE(wrong);
    const HttpResponse refused = get(page, wrong);
    EXPECT_EQ(refused.error, TransferError::ProxyRefused);
    EXPECT_EQ(refused.status, 0) << "the proxy's own answer is not the site's";
    EXPECT_EQ(gbkToUtf8(transferErrorText(refused.error)), "代理服务器拒绝连接");
    // The error text is searched as well as the response, since it must not repeat any part of the
    // proxy URL either.
    for (const std::string& text : {refused.headers, refused.body, transferErrorText(refused.error)}) {
      EXPECT_EQ(text.find("wrong-pw"), std::string::npos);
      EXPECT_EQ(text.find("zv-agent"), std::string::npos);
    }
  }
  for (const std::string& text : {right.headers, right.body})
    EXPECT_EQ(text.find("s3cret"), std::string::npos);

  const nlohmann::json counts = stats(server)["proxies"][0];
  // One refusal for each of the two wrong attempts. The transfer with the right credentials adds
  // none, so it did not try without them first, and it is the single request the proxy carried.
  EXPECT_EQ(counts["unauthorized"], 2);
  EXPECT_EQ(counts["requests"], 1);
}

// A proxy setting the transport refuses fails the transfer; it never goes direct instead.
TEST_F(ProxyTransferTest, AProxyThatCannotBeSetFailsTheTransferWithoutSendingIt) {
  test::DevserverProcess server;
  server.applyToSettings();
  const std::string page = "https://" + server.searchHost() + "/s?wd=abc";
  // 9 << 20 is 9,437,184 characters, a host name so long that the proxy setting itself is turned
  // down before anything is sent.
  const std::string huge = std::string(9 << 20, 'h');

  const HttpResponse response = get(page, "http://" + huge + ":8080");
  EXPECT_EQ(response.error, TransferError::ProxyUnusable);
  EXPECT_EQ(response.status, 0);
  EXPECT_EQ(gbkToUtf8(transferErrorText(TransferError::ProxyUnusable)), "代理设置无法使用");
  // A fallback to the direct way would have counted one request here.
  EXPECT_EQ(stats(server)["requests"], 0);
}

TEST_F(ProxyTransferTest, AProxyThatDropsTheConnectionFailsTheTransfer) {
  test::DevserverProcess server({.proxies = {{.faults = "proxydown=1"}}});
  server.applyToSettings();
  const HttpResponse dropped =
      get("https://" + server.searchHost() + "/s?wd=abc", "http://" + server.proxyHosts()[0]);
  // Reset at once, the connection may still be in the making: refused or reset.
  EXPECT_TRUE(dropped.error == TransferError::Reset || dropped.error == TransferError::Refused)
      << gbkToUtf8(transferErrorText(dropped.error));
  EXPECT_EQ(dropped.status, 0);
  // The proxy counted the drop, so the transfer did reach it and did not fail somewhere before.
  EXPECT_EQ(stats(server)["proxies"][0]["dropped"], 1);
}

// A proxy that takes the connection and then says nothing: the transfer ends by the stall limit.
TEST_F(ProxyTransferTest, ASilentProxyEndsByTheStallLimit) {
  // Port 0 lets the kernel pick a free port, which boundPort() then reads back for the proxy URL.
  // The socket stays open until the transfer has ended, because closing it earlier would end the
  // silence.
  const int listener = test::newTcpSocket();
  // The kernel completes the connection; nobody ever answers.
  ASSERT_TRUE(test::listenOnLoopback(listener, 0, 8));
  const std::string proxy = "http://127.0.0.1:" + std::to_string(test::boundPort(listener));

  InternetLimits limits;
  limits.stallTimeout = std::chrono::seconds(2);
  setInternetLimits(limits);
  const auto started = Clock::now();
  const HttpResponse silent = get("https://127.0.0.1:9/s?wd=abc", proxy);
  const auto took = Clock::now() - started;
  EXPECT_EQ(silent.error, TransferError::TimedOut);
  EXPECT_EQ(silent.status, 0);
  EXPECT_LT(took, std::chrono::seconds(10)) << "ended by the 2 s stall limit, not the 30 s connect limit";
  test::closeSocket(listener);
}

}  // namespace
}  // namespace zv
