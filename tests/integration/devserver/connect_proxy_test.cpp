// The CONNECT proxies of the search site stand-in, driven by libcurl as the program drives its
// proxies: they tunnel real HTTPS requests and count them, drop connections on purpose, ask for
// credentials when told to, and reach nothing but the search site.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/devserver_process.h"

namespace zv::test {
namespace {

// Starts a devserver with CONNECT proxies, fetches its search site through libcurl, directly or
// through one proxy, and compares what the client saw with what the server counted.
// fetchWithTimeout() makes one transfer and returns it as a Transfer, fetch() gives it 30 seconds,
// and stats() reads the counters. A failed transfer is a result to be compared, not an error.
// Position i in the proxy options, in proxyHosts() and in the "proxies" counters means the same
// proxy. Counters add up over a server's life, so each test that reads them starts its own server
// and does so after its requests.
struct Transfer {
  CURLcode code = CURLE_OK;
  long status = 0;
  long connectStatus = 0;  // the proxy's answer to CONNECT
  std::string body;
};

// libcurl's write callback. It may run several times for one body, so it appends, and the data has
// no terminating zero, so the length is passed along. Returning any number but the bytes received
// would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// GET `url` trusting the server's CA, through `proxy` ("127.0.0.1:P") when given.
Transfer fetchWithTimeout(const DevserverProcess& server, const std::string& url, const std::string& proxy,
                          long timeoutSeconds, const std::string& credentials = {}) {
  Transfer result;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, server.caFile().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  // The limit covers the whole transfer, including the connection and the proxy's answer, so a
  // stalled server cannot hang a test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, ("http://" + proxy).c_str());
    // Asks for CONNECT whatever the URL's scheme; an https URL would be tunnelled anyway.
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
  }
  // An empty string leaves the option unset, so the proxy is offered no credentials.
  if (!credentials.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, credentials.c_str());
  result.code = curl_easy_perform(curl);
  // Both values must be read before the handle is cleaned up, and are read after failures too: a
  // status of 0 means that no such answer arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &result.connectStatus);
  curl_easy_cleanup(curl);
  return result;
}

Transfer fetch(const DevserverProcess& server, const std::string& url, const std::string& proxy = {},
               const std::string& credentials = {}) {
  return fetchWithTimeout(server, url, proxy, 30, credentials);
}

// The keyword is not escaped, so it must consist of characters that are valid in a URL.
std::string searchUrl(const DevserverProcess& server, const std::string& keyword) {
  return "https://" + server.searchHost() + "/s?wd=" + keyword;
}

// Goes to the site directly, so reading the counters adds nothing to a proxy's own. With
// exceptions turned off, a body that is not JSON gives a discarded value instead of a throw.
nlohmann::json stats(const DevserverProcess& server) {
  Transfer answer = fetch(server, "https://" + server.searchHost() + "/stats");
  EXPECT_EQ(answer.code, CURLE_OK);
  return nlohmann::json::parse(answer.body, nullptr, false);
}

TEST(ConnectProxy, TunnelsHttpsToTheSearchSiteAndCountsIt) {
  // Two proxies, so that the unused one can show that traffic is booked to the proxy that carried
  // it.
  DevserverProcess server({.proxies = {{}, {}}});
  ASSERT_EQ(server.proxyHosts().size(), 2u);
  EXPECT_NE(server.proxyHosts()[0], server.proxyHosts()[1]);

  const Transfer direct = fetch(server, searchUrl(server, "abc"));
  const Transfer tunnelled = fetch(server, searchUrl(server, "abc"), server.proxyHosts()[1]);
  ASSERT_EQ(tunnelled.code, CURLE_OK) << curl_easy_strerror(tunnelled.code);
  EXPECT_EQ(tunnelled.connectStatus, 200);
  EXPECT_EQ(tunnelled.status, 200);
  EXPECT_EQ(tunnelled.body, direct.body);

  const nlohmann::json counts = stats(server);
  // One direct search and one through the tunnel. The request for the counters is not a search and
  // is left out.
  EXPECT_EQ(counts["requests"], 2) << "the site counts every search request";
  const nlohmann::json& idle = counts["proxies"][0];
  const nlohmann::json& used = counts["proxies"][1];
  // The port is what follows the last colon of the proxy's "host:port" text.
  EXPECT_EQ(used["port"], std::stoi(server.proxyHosts()[1].substr(server.proxyHosts()[1].rfind(':') + 1)));
  EXPECT_EQ(used["connections"], 1);
  EXPECT_EQ(used["tunnels"], 1);
  EXPECT_EQ(used["requests"], 1);
  EXPECT_GT(used["bytes_to_client"].get<uint64_t>(), tunnelled.body.size());  // the TLS around it too
  EXPECT_GT(used["bytes_to_site"].get<uint64_t>(), 0u);
  EXPECT_EQ(idle["connections"], 0);
  EXPECT_EQ(idle["requests"], 0);
}

// The site counts its rate limit per address, as a real site does: what direct clients used up leaves each
// proxy's window untouched, and each proxy's refusals are its own.
TEST(ConnectProxy, TheRateLimitCountsEachAddressApart) {
  constexpr int kLimit = 2;
  DevserverProcess server({.rateLimit = kLimit, .proxies = {{}, {}}});
  ASSERT_EQ(fetch(server, searchUrl(server, "abc")).code, CURLE_OK);  // builds and caches the page
  // Lets the one-second window pass, so the warm-up request does not count against the direct
  // burst. Without it, that request and request 0 would use up the limit of 2 and request 1 would
  // be refused too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  for (const std::string& address : {std::string(), server.proxyHosts()[0], server.proxyHosts()[1]}) {
    SCOPED_TRACE(address.empty() ? "direct" : address);
    const auto burstStart = std::chrono::steady_clock::now();
    int refused = 0;
    for (int i = 0; i < kLimit + 1; ++i) {
      // A refusal still arrives as a complete answer, so the transfer succeeds and the
      // verification page is recognised by its text.
      const Transfer answer = fetch(server, searchUrl(server, "abc"), address);
      ASSERT_EQ(answer.code, CURLE_OK);
      const bool verification = answer.body.find("百度安全验证") != std::string::npos;
      // With a limit of 2, requests 0 and 1 get the page and request 2 gets the verification page.
      EXPECT_EQ(verification, i == kLimit) << "request " << i;
      refused += verification ? 1 : 0;
    }
    ASSERT_LT(std::chrono::steady_clock::now() - burstStart, std::chrono::milliseconds(900))
        << "the burst must fit in the one-second window for the count to mean anything";
    EXPECT_EQ(refused, 1);
  }
  const nlohmann::json counts = stats(server);
  // Three addresses with one refusal each. The direct one belongs to no proxy, so the proxies
  // account for two of the three.
  EXPECT_EQ(counts["refused_by_rate_limit"], 3);
  EXPECT_EQ(counts["proxies"][0]["refused_by_rate_limit"], 1);
  EXPECT_EQ(counts["proxies"][1]["refused_by_rate_limit"], 1);
}

// A proxy's answer faults meet only what comes through it; the site's own faults meet everything.
TEST(ConnectProxy, ItsFaultsMeetOnlyItsTunnels) {
  // Just the first proxy has a fault; the second proxy and the direct request serve as controls.
  DevserverProcess server({.proxies = {{.faults = "verify=1"}, {}}});
  const Transfer blocked = fetch(server, searchUrl(server, "abc"), server.proxyHosts()[0]);
  const Transfer clean = fetch(server, searchUrl(server, "abc"), server.proxyHosts()[1]);
  const Transfer direct = fetch(server, searchUrl(server, "abc"));
  EXPECT_NE(blocked.body.find("百度安全验证"), std::string::npos);
  EXPECT_EQ(clean.body.find("百度安全验证"), std::string::npos);
  EXPECT_EQ(clean.body, direct.body);

  const nlohmann::json counts = stats(server);
  // The site's total includes faults applied for a proxy, so this is the same single fault that
  // proxy 0 reports.
  EXPECT_EQ(counts["faults"]["verify"], 1);
  EXPECT_EQ(counts["proxies"][0]["faults"]["verify"], 1);
  EXPECT_EQ(counts["proxies"][1]["faults"]["verify"], 0);
}

TEST(ConnectProxy, ProxydownDropsConnectionsAtOnce) {
  // The first proxy drops each connection; the second does so for its first two seconds and then
  // works.
  DevserverProcess server({.proxies = {{.faults = "proxydown=1"}, {.faults = "proxydown-until=2"}}});
  const auto started = std::chrono::steady_clock::now();
  const Transfer down = fetch(server, searchUrl(server, "abc"), server.proxyHosts()[0]);
  EXPECT_NE(down.code, CURLE_OK);
  EXPECT_EQ(down.connectStatus, 0) << "no answer to CONNECT at all";

  const Transfer early = fetch(server, searchUrl(server, "abc"), server.proxyHosts()[1]);
  // Taken after the fetch has returned. On a slow machine the request may have come too late to be
  // dropped, so its outcome is then left unjudged.
  const bool stillEarly = std::chrono::steady_clock::now() - started < std::chrono::milliseconds(1500);
  if (stillEarly) {
    EXPECT_NE(early.code, CURLE_OK);
  }
  // Half a second beyond the two-second fault. The wait is measured from the start, so time
  // already spent on the fetches is not added to it.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(2500));
  const Transfer later = fetch(server, searchUrl(server, "abc"), server.proxyHosts()[1]);
  EXPECT_EQ(later.code, CURLE_OK) << curl_easy_strerror(later.code);

  const nlohmann::json counts = stats(server);
  EXPECT_EQ(counts["proxies"][0]["dropped"], 1);
  EXPECT_EQ(counts["proxies"][0]["tunnels"], 0);
  EXPECT_EQ(counts["proxies"][1]["connections"], 2);
  // Follows what happened to the early request: if it was dropped, there is 1 drop and 1 tunnel;
  // if it got through, 0 drops and 2 tunnels. Either way the connections are 2.
  EXPECT_EQ(counts["proxies"][1]["dropped"], early.code == CURLE_OK ? 0 : 1);
  EXPECT_EQ(counts["proxies"][1]["tunnels"], 1 + (early.code == CURLE_OK ? 1 : 0));
  // No search was sent directly here and each tunnel carried one, so the two counts must agree.
  EXPECT_EQ(counts["requests"], counts["proxies"][1]["tunnels"])
      << "dropped connections never reach the site";
}

// It is no open proxy: any target but the search site is refused.
TEST(ConnectProxy, RefusesEveryOtherTarget) {
  DevserverProcess server({.proxies = {{}}});
  const std::string searchPort = std::to_string(server.searchPort());
  const std::string reportPort = server.reportOrigin().substr(server.reportOrigin().rfind(':') + 1);
  // Targets that miss the search site in different ways: a foreign name, the right address with
  // the report port, the right port on another address, and an unrelated local port.
  const std::vector<std::string> otherTargets = {
      "https://www.example.com/", "https://127.0.0.1:" + reportPort + "/",
      "https://10.0.0.1:" + searchPort + "/", "https://127.0.0.1:22/"};
  for (const std::string& url : otherTargets) {
    SCOPED_TRACE(url);
    const Transfer refused = fetch(server, url, server.proxyHosts()[0]);
    // libcurl fails the whole transfer when CONNECT is refused, so the reason has to be read from
    // connectStatus.
    EXPECT_NE(refused.code, CURLE_OK);
    EXPECT_EQ(refused.connectStatus, 403);
  }
  // "localhost" names the search site too.
  EXPECT_EQ(fetch(server, "https://localhost:" + searchPort + "/s?wd=abc", server.proxyHosts()[0]).code,
            CURLE_OK);
  // Copied by value because stats() returns a temporary; a reference into it would dangle after
  // this line.
  const nlohmann::json counts = stats(server)["proxies"][0];
  EXPECT_EQ(counts["refused"], 4);
  EXPECT_EQ(counts["tunnels"], 1);
}

TEST(ConnectProxy, AsksForItsCredentialsWhenGiven) {
  // The name ends at the first colon, so the password here is "s3cret:with-colon". Splitting at
  // the last colon would turn the right credentials away.
  DevserverProcess server({.proxies = {{.credentials = "agent:s3cret:with-colon"}}});
  const std::string proxy = server.proxyHosts()[0];
  struct Case {
    const char* credentials;
    long connectStatus;
  } cases[] = {
      {"", 407}, {"agent:wrong", 407}, {"other:s3cret:with-colon", 407}, {"agent:s3cret:with-colon", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.credentials);
    const Transfer answer = fetch(server, searchUrl(server, "abc"), proxy, c.credentials);
    EXPECT_EQ(answer.connectStatus, c.connectStatus);
    // The transfer must succeed exactly when the proxy answered 200; a 407 ends it before anything
    // reaches the site.
    EXPECT_EQ(answer.code == CURLE_OK, c.connectStatus == 200) << curl_easy_strerror(answer.code);
  }
  const nlohmann::json counts = stats(server)["proxies"][0];
  EXPECT_EQ(counts["unauthorized"], 3);
  EXPECT_EQ(counts["tunnels"], 1);
  // The counters may be read by anyone who can reach the site, so the proxy's password must not
  // appear in them.
  EXPECT_EQ(counts.dump().find("s3cret"), std::string::npos);
}

// A tunnel held open, and one whose answer stalls, end with the server instead of holding it up.
TEST(ConnectProxy, OpenTunnelsEndWithTheServer) {
  // The fault is set on the site, not on the proxy, so the tunnel opens normally and it is the
  // answer inside it that stalls.
  DevserverProcess server({.faults = "stall=1", .proxies = {{}}});
  const std::string proxy = server.proxyHosts()[0];
  // One second is enough to see the stall; fetch() would wait for 30.
  Transfer stalled = fetchWithTimeout(server, searchUrl(server, "abc"), proxy, 1);
  EXPECT_EQ(stalled.code, CURLE_OPERATION_TIMEDOUT);

  // A plain socket can stop right after CONNECT and leave the tunnel idle, whereas libcurl would
  // go on to the TLS handshake.
  const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1))));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request =
      "CONNECT " + server.searchHost() + " HTTP/1.1\r\nHost: " + server.searchHost() + "\r\n\r\n";
  ASSERT_EQ(::send(idle, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // Zero-filled and read one byte short, so the reply is always a terminated string.
  char reply[128] = {};
  ASSERT_GT(::recv(idle, reply, sizeof reply - 1, 0), 0);
  EXPECT_EQ(std::string(reply), "HTTP/1.1 200 Connection established\r\n\r\n");

  const auto before = std::chrono::steady_clock::now();
  // Stopped while the idle socket is still open, and closed afterwards: closing it first would
  // leave no open tunnel to end. The time limit catches a server that waits for its clients.
  EXPECT_EQ(server.stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  ::close(idle);
}

// Options that cannot work stop the start-up with a message instead of being ignored.
TEST(ConnectProxy, BadProxyOptionsStopTheStart) {
  // Cases with "--proxy-port 0" do have a proxy, so there it is the fault or the credentials
  // themselves that must be rejected.
  const std::vector<std::vector<std::string>> bad = {
      {"--proxy-faults", "proxydown=1"},                       // no proxy to belong to
      {"--faults", "proxydown=0.5"},                           // the site has no connections to drop
      {"--proxy-port", "0", "--proxy-faults", "proxydown=2"},  // not a fraction
      {"--proxy-port", "0", "--proxy-auth", "no-password"},
      {"--rate-limit", "many"},
      {"--faults", "ratelimit=0"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // The constructor itself has to throw, which is how a server that did not start shows here.
    EXPECT_THROW(DevserverProcess({.extraArgs = args}), std::runtime_error);
  }
}

}  // namespace
}  // namespace zv::test
