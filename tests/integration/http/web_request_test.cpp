// The two request operations on the real internet layer against the recording test server.
#include "http/web_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/internet.h"
#include "platform/settings.h"
#include "rank/check.h"
#include "support/recording_http_server.h"
#include "support/sockets.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using test::BodyEncoding;
using test::HeaderLines;
using test::RecordingHttpServer;
using test::ScriptedResponse;
using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kVerbAgent = "Test Verb Agent/1.0";

class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s = readSettings();
    s.caFile = RecordingHttpServer::caFile();
    s.defaultVerbUserAgent = kVerbAgent;
    useSettings(s);
    InternetLimits limits;
    limits.connectTimeout = std::chrono::seconds(15);
    limits.stallTimeout = std::chrono::seconds(2);
    setInternetLimits(limits);
    resumeInternetTransfers();
  }
  void TearDown() override {
    setInternetLimits(InternetLimits());
    useSettings(readSettings());
  }

  RecordingHttpServer https_;
  RecordingHttpServer http_{RecordingHttpServer::Transport::Http};
};

HeaderLines lines(std::initializer_list<std::pair<std::string, std::string>> list) {
  return HeaderLines(list);
}

TEST_F(WebRequestTest, PcCheckSendsExactlyTheComposedHeaders) {
  https_.answer("/s", ScriptedResponse::text("results page"));
  const std::string url = https_.url("/s?wd=%E5%A5%BD&rn=50");
  EXPECT_EQ(webRequest(url), "results page");
  test::RecordedRequest request = https_.lastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/s?wd=%E5%A5%BD&rn=50");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.headers, lines({{"Host", https_.hostAndPort()},
                                    {"User-Agent", kDefaultAgent},
                                    {"Accept", "*/*"},
                                    {"Referer", url},
                                    {"Accept-Language", "zh-cn"},
                                    {"Content-Type", "application/x-www-form-urlencoded"}}));
}

TEST_F(WebRequestTest, MobileCheckSkipsTheEmptyLineAndGetsTheCompressedBodyRaw) {
  ScriptedResponse page = ScriptedResponse::text("mobile page");
  page.encoding = BodyEncoding::Gzip;
  page.headers.emplace_back("Set-Cookie", "m=9; path=/");
  https_.answer("/s", page);
  const std::string url = https_.url("/s?word=x");
  std::string cookies = "a=1";
  std::string headers =
      "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 16_0) Mobile\r\nAccept: */*\r\n"
      "Accept-Encoding: gzip, deflate, sdch, br\r\n";
  const std::string callerBlock = headers;
  Bytes body = webRequest(url, 0, {}, &cookies, nullptr, &headers);

  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(body.substr(0, 2), "\x1f\x8b");  // still gzip: nothing decodes it on the way
  EXPECT_EQ(
      headers,
      callerBlock + "\r\nReferer: " + url +
          "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\nCookie: a=1");
  EXPECT_EQ(cookies, "m=9; a=1");
  EXPECT_EQ(https_.lastRequest().headers,
            lines({{"Host", https_.hostAndPort()},
                   {"User-Agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0) Mobile"},
                   {"Accept", "*/*"},
                   {"Accept-Encoding", "gzip, deflate, sdch, br"},
                   {"Referer", url},
                   {"Accept-Language", "zh-cn"},
                   {"Content-Type", "application/x-www-form-urlencoded"},
                   {"Cookie", "a=1"}}));
}

TEST_F(WebRequestTest, UploadPostsTheTextWithItsLength) {
  http_.answer("/admin/baobiaoapi/add", ScriptedResponse::text("{\"msg\":\"ok\"}"));
  const std::string url = http_.url("/admin/baobiaoapi/add");
  const std::string report = "{\"keyword\":\"\xE5\xA5\xBD\"}";
  EXPECT_EQ(webRequest(url, 1, report), "{\"msg\":\"ok\"}");
  test::RecordedRequest request = http_.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, report);
  EXPECT_EQ(request.headers, lines({{"Host", http_.hostAndPort()},
                                    {"User-Agent", kDefaultAgent},
                                    {"Accept", "*/*"},
                                    {"Referer", url},
                                    {"Accept-Language", "zh-cn"},
                                    {"Content-Type", "application/x-www-form-urlencoded"},
                                    {"Content-Length", std::to_string(report.size())}}));
}

TEST_F(WebRequestTest, LoginCookieIsSentAgainThroughTheSharedStore) {
  ScriptedResponse login = ScriptedResponse::text("{\"code\":1}");
  login.headers.emplace_back("Set-Cookie", "sid=s1; path=/; HttpOnly");
  http_.answer("/admin/baobiaoapi/cxlogin", login);
  const std::string url = http_.url("/admin/baobiaoapi/cxlogin");
  VerbRequest request{.url = url, .verb = "POST", .postBytes = "username=u&password=p"};
  EXPECT_EQ(webRequestVerb(request), "{\"code\":1}");
  EXPECT_EQ(request.cookies, "sid=s1;");
  EXPECT_EQ(http_.lastRequest().headers,
            lines({{"Host", http_.hostAndPort()},
                   {"User-Agent", kVerbAgent},
                   {"Accept",
                    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
                    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*"},
                   {"Referer", url},
                   {"Accept-Language", "zh-cn"},
                   {"Content-Type", "application/x-www-form-urlencoded"},
                   {"Content-Length", "21"}}));
  EXPECT_EQ(http_.lastRequest().body, "username=u&password=p");

  webRequest(http_.url("/later"));
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "sid=s1");
  std::string ownCookies;  // present: the store stays out
  webRequest(http_.url("/later"), 0, {}, &ownCookies);
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 0);
  VerbRequest withoutStore{.url = http_.url("/later"), .storeCookies = false};
  webRequestVerb(withoutStore);
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 0);
  VerbRequest ownCookie{.url = http_.url("/later"), .cookies = "k=v"};
  webRequestVerb(ownCookie);
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "k=v");
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 1);
}

TEST_F(WebRequestTest, MethodsAndBodies) {
  http_.answer("/m", ScriptedResponse::text("answer"));
  struct Case {
    int method;
    std::string postText;
    Bytes postBytes;
    std::string wireMethod, wireBody, result;
  };
  const Case cases[] = {
      {7, "text", "", "GET", "", "answer"},      {-1, "text", "", "GET", "", "answer"},
      {2, "probe", "", "HEAD", "probe", ""},     {1, "text", "bytes", "POST", "bytes", "answer"},
      {1, "text", "", "POST", "text", "answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Bytes postBytes = c.postBytes;
    EXPECT_EQ(webRequest(http_.url("/m"), c.method, c.postText, nullptr, nullptr, nullptr, nullptr, false,
                         &postBytes),
              c.result);
    EXPECT_EQ(http_.lastRequest().method, c.wireMethod);
    EXPECT_EQ(http_.lastRequest().body, c.wireBody);
  }
  VerbRequest put{.url = http_.url("/m"), .verb = "put", .postBytes = "not sent"};
  EXPECT_EQ(webRequestVerb(put), "answer");
  EXPECT_EQ(http_.lastRequest().method, "PUT");
  EXPECT_EQ(http_.lastRequest().body, "");
  VerbRequest emptyPost{.url = http_.url("/m"), .verb = "POST"};
  EXPECT_EQ(webRequestVerb(emptyPost), "answer");
  EXPECT_EQ(http_.lastRequest().method, "POST");
  EXPECT_EQ(http_.lastRequest().header("Content-Length"), "0");  // the wire still says "no body"
  EXPECT_EQ(http_.lastRequest().headerCount("Content-Type"), 0);
  VerbRequest head{.url = http_.url("/m"), .verb = "head"};
  EXPECT_EQ(webRequestVerb(head), "");
  EXPECT_EQ(http_.lastRequest().method, "HEAD");
}

TEST_F(WebRequestTest, SetCookieLinesInAnyCaseDeletionsAndMerges) {
  ScriptedResponse page = ScriptedResponse::text("ok");
  page.headers.emplace_back("set-cookie", "a=2; path=/");
  page.headers.emplace_back("Set-Cookie", "old=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT");
  page.headers.emplace_back("SET-COOKIE", "new=7");
  https_.answer("/c", page);
  std::string cookies = "a=1; old=5; keep=3", responseCookies, responseHeaders;
  EXPECT_EQ(webRequest(https_.url("/c"), 0, {}, &cookies, &responseCookies, nullptr, &responseHeaders), "ok");
  EXPECT_EQ(cookies, "a=2; new=7; keep=3");
  EXPECT_EQ(responseCookies, "a=2;old=deleted;new=7");
  EXPECT_NE(responseHeaders.find("\r\nSet-Cookie: a=2; path=/\r\n"), std::string::npos);
  EXPECT_NE(responseHeaders.find("\r\nSet-Cookie: new=7\r\n"), std::string::npos);
  EXPECT_EQ(responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(responseHeaders.substr(responseHeaders.size() - 4), "\r\n\r\n");
}

TEST_F(WebRequestTest, RedirectsFollowedNotFollowedAndSchemeChanges) {
  http_.answer("/final", ScriptedResponse::text("final"));
  http_.answer("/move", ScriptedResponse::redirect("/final"));
  EXPECT_EQ(webRequest(http_.url("/move")), "final");
  EXPECT_EQ(http_.lastRequest().path(), "/final");

  std::string responseHeaders;
  EXPECT_EQ(webRequest(http_.url("/move"), 0, {}, nullptr, nullptr, nullptr, &responseHeaders, true),
            "moved");
  EXPECT_EQ(responseHeaders.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  EXPECT_NE(responseHeaders.find("Location: /final\r\n"), std::string::npos);
  VerbRequest stay{.url = http_.url("/move"), .followRedirects = false};
  EXPECT_EQ(webRequestVerb(stay), "moved");

  // HTTP -> HTTPS is allowed for both operations.
  https_.answer("/secure", ScriptedResponse::text("secure"));
  http_.answer("/up", ScriptedResponse::redirect(https_.url("/secure")));
  EXPECT_EQ(webRequest(http_.url("/up")), "secure");
  // HTTPS -> HTTP: only the request with a verb allows it.
  https_.answer("/down", ScriptedResponse::redirect(http_.url("/final")));
  EXPECT_EQ(webRequest(https_.url("/down")), "");
  // The request with a verb allows it (it always connects at 443, so the layer is driven directly).
  Internet& internet = systemInternet();
  for (std::uint32_t allowDown : {0u, kFlagIgnoreRedirectToHttp}) {
    InternetHandle root = internet.open("agent", InternetAccess::Direct, std::nullopt, std::nullopt);
    InternetHandle connection =
        internet.connect(root, test::kLoopbackName, https_.port(), std::nullopt, std::nullopt);
    InternetHandle request =
        internet.openRequest(connection, "GET", "/down", "HTTP/1.1", kFlagSecure | allowDown);
    EXPECT_EQ(internet.sendRequest(request, "", {}), allowDown != 0);
    char buffer[64] = {};
    std::size_t count = 0;
    internet.readFile(request, buffer, sizeof buffer, count);
    EXPECT_EQ(std::string(buffer, count), allowDown != 0 ? "final" : "");
    for (InternetHandle handle : {request, connection, root}) EXPECT_TRUE(internet.closeHandle(handle));
  }
}

// A 301, 302 or 303 turns a POST into a GET without a body; a 307 or 308 keeps both. Either way the
// Content-Length on the wire is that of the body that goes with it, so the server never waits for bytes
// that will not come.
TEST_F(WebRequestTest, RedirectedPostsCarryAContentLengthOnlyWithTheirBody) {
  http_.answer("/after", ScriptedResponse::text("after"));
  const std::string body = "username=u&password=p";
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    const bool keepsBody = status >= 307;
    http_.answer("/login", ScriptedResponse::redirect("/after", status));
    http_.answer("/add", ScriptedResponse::redirect("/after", status));

    VerbRequest login{.url = http_.url("/login"), .verb = "POST", .postBytes = body};
    EXPECT_EQ(webRequestVerb(login), "after");
    Bytes postBytes = body;
    EXPECT_EQ(webRequest(http_.url("/add"), 1, {}, nullptr, nullptr, nullptr, nullptr, false, &postBytes),
              "after");

    const std::vector<test::RecordedRequest> requests = http_.requests();
    ASSERT_GE(requests.size(), 4u);
    for (const test::RecordedRequest& followed : {requests[requests.size() - 3], requests.back()}) {
      EXPECT_EQ(followed.path(), "/after");
      EXPECT_EQ(followed.method, keepsBody ? "POST" : "GET");
      EXPECT_EQ(followed.body, keepsBody ? body : "");
      if (keepsBody) {
        EXPECT_EQ(followed.header("Content-Length"), std::to_string(body.size()));
      } else {
        EXPECT_EQ(followed.headerCount("Content-Length"), 0);
      }
    }
  }
}

// The password of a login or the report of an upload never travels in the clear: a redirect from HTTPS
// to HTTP fails the request when it carries a body, whatever the request's flags allow.
TEST_F(WebRequestTest, BodiesNeverFollowARedirectFromHttpsToHttp) {
  http_.answer("/plain", ScriptedResponse::text("plain"));
  const std::string body = "username=u&password=secret";
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    https_.answer("/down", ScriptedResponse::redirect(http_.url("/plain"), status));
    http_.clearRequests();

    // The login's request: HTTPS with the flag that lets a body-less request go down to HTTP. It always
    // connects at 443, so the layer is driven directly.
    Internet& internet = systemInternet();
    InternetHandle root = internet.open("agent", InternetAccess::Direct, std::nullopt, std::nullopt);
    InternetHandle connection =
        internet.connect(root, test::kLoopbackName, https_.port(), std::nullopt, std::nullopt);
    InternetHandle request = internet.openRequest(connection, "POST", "/down", "HTTP/1.1",
                                                  kFlagSecure | kFlagIgnoreRedirectToHttp);
    EXPECT_FALSE(internet.sendRequest(request, "Content-Length: 26\r\n", body));
    for (InternetHandle handle : {request, connection, root}) EXPECT_TRUE(internet.closeHandle(handle));

    // The upload's request.
    EXPECT_EQ(webRequest(https_.url("/down"), 1, body), "");
    EXPECT_EQ(http_.requestCount(), 0u);
  }
}

TEST_F(WebRequestTest, CookiesSetIntoTheStoreGoToTheirHostOnly) {
  // The store is process-wide: this test keeps to the host name "localhost", which no other test uses.
  Internet& internet = systemInternet();
  const std::string localUrl = "http://localhost:" + std::to_string(http_.port()) + "/c";
  EXPECT_TRUE(internet.setCookie("http://localhost", "pref", "v1; path=/; max-age=600"));
  EXPECT_FALSE(internet.setCookie("http://localhost", "wrong", "x; domain=other.example"));
  EXPECT_FALSE(internet.setCookie("http://localhost", "", "nameless"));
  webRequest(localUrl);
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "pref=v1");
  webRequest(http_.url("/c"));
  EXPECT_EQ(http_.lastRequest().header("Cookie").find("pref"), std::string::npos);
  EXPECT_TRUE(internet.setCookie("http://localhost", "pref", "gone; max-age=0"));
  webRequest(localUrl);
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 0);
}

TEST_F(WebRequestTest, ProxiesCarryTheRequest) {
  // The plain test server stands in for the proxy: it records what reaches it.
  http_.answerOtherwise([](const test::RecordedRequest& request) {
    return ScriptedResponse::text("via proxy " + request.method + " " + request.target);
  });
  EXPECT_EQ(webRequest("http://site.invalid/page?q=1", 0, {}, nullptr, nullptr, nullptr, nullptr, false,
                       nullptr, http_.hostAndPort()),
            "via proxy GET http://site.invalid/page?q=1");
  EXPECT_EQ(http_.lastRequest().header("Host"), "site.invalid");
  // HTTPS goes through a tunnel that this stand-in refuses: the request fails, and nothing goes direct.
  EXPECT_EQ(webRequest("https://site.invalid/secure", 0, {}, nullptr, nullptr, nullptr, nullptr, false,
                       nullptr, http_.hostAndPort()),
            "");
  EXPECT_EQ(http_.lastRequest().method, "CONNECT");
  EXPECT_EQ(http_.lastRequest().target, "site.invalid:443");
  VerbRequest verb{.url = "http://site.invalid/v", .proxy = http_.hostAndPort()};
  EXPECT_EQ(webRequestVerb(verb), "via proxy GET http://site.invalid/v");
}

TEST_F(WebRequestTest, ErrorStatusBodiesAndOversizedHeaderBlocks) {
  http_.answer("/missing", ScriptedResponse::text("custom 404 page", 404));
  EXPECT_EQ(webRequest(http_.url("/missing")), "custom 404 page");

  ScriptedResponse big = ScriptedResponse::text("body after big head");
  big.headers.emplace_back("Set-Cookie", "z=1");
  big.headers.emplace_back("X-Filler", std::string(5200, 'f'));
  http_.answer("/big", big);
  std::string responseHeaders, responseCookies;
  EXPECT_EQ(webRequest(http_.url("/big"), 0, {}, nullptr, &responseCookies, nullptr, &responseHeaders),
            "body after big head");
  EXPECT_EQ(responseHeaders, std::string(5000, ' '));
  EXPECT_EQ(responseCookies, "");
  VerbRequest verb{.url = http_.url("/big")};
  EXPECT_EQ(webRequestVerb(verb), "body after big head");
  EXPECT_EQ(verb.responseHeaders, std::string(3062, ' '));
  EXPECT_EQ(verb.cookies, "");
}

int unusedPort() {
  const int fd = test::newTcpSocket();
  test::listenOnLoopback(fd, 0, 1);
  const int port = test::boundPort(fd);
  test::closeSocket(fd);
  return port;
}

TEST_F(WebRequestTest, FailuresGiveEmptyBodiesAndNeverHang) {
  ScriptedResponse stalled = ScriptedResponse::text(std::string(10000, 's'));
  stalled.stall = true;
  https_.answer("/stall", stalled);
  ScriptedResponse silent = ScriptedResponse::text("late");
  silent.delay = std::chrono::minutes(5);
  https_.answer("/silent", silent);
  ScriptedResponse huge = ScriptedResponse::text(std::string(3 << 20, 'h'));
  https_.answer("/huge", huge);
  RecordingHttpServer untrusted(RecordingHttpServer::Transport::HttpsUntrusted);
  untrusted.answer("/", ScriptedResponse::text("should not arrive"));

  InternetLimits limits = internetLimits();
  limits.maxBodyBytes = 1 << 20;
  setInternetLimits(limits);
  const std::string urls[] = {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/", https_.url("/stall"),
                              https_.url("/silent"), https_.url("/huge"), untrusted.url("/")};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    auto started = Clock::now();
    std::string responseHeaders;
    EXPECT_EQ(webRequest(url, 0, {}, nullptr, nullptr, nullptr, &responseHeaders), "");
    EXPECT_EQ(responseHeaders, std::string(5000, ' '));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));  // the 2 s stall limit, never a hang
  }
  // Exactly at the limit still arrives.
  https_.answer("/exact", ScriptedResponse::text(std::string(1 << 20, 'e')));
  EXPECT_EQ(webRequest(https_.url("/exact")).size(), std::size_t{1} << 20);
}

// A server that keeps a transfer alive with a few bytes at a time is cut off, for the check, the upload
// and the login alike: by the low-speed limit when it sends less than 1 KB a second, by the deadline of
// the whole transfer when it sends more than that but would take for ever. The failure is an empty body.
TEST_F(WebRequestTest, TricklingServersAreCutOffByTheLowSpeedLimitAndTheDeadline) {
  Settings s = settings();
  s.pcSearchHost = https_.hostAndPort();
  useSettings(s);
  const struct {
    const char* name;
    std::size_t bytesPerPiece;  // one piece every 100 ms
    std::chrono::seconds stallTimeout, transferDeadline;
  } cases[] = {
      {"400 bytes a second, under the low-speed limit", 40, std::chrono::seconds(2),
       std::chrono::seconds(600)},
      {"8 KB a second, until the deadline", 800, std::chrono::seconds(600), std::chrono::seconds(3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedResponse trickle = ScriptedResponse::text(std::string(c.bytesPerPiece * 10 * 120, 't'));
    trickle.trickleBytes = c.bytesPerPiece;
    trickle.trickleInterval = std::chrono::milliseconds(100);  // two minutes for the whole body
    https_.answer("/s", trickle);
    http_.answer("/admin/baobiaoapi/add", trickle);
    http_.answer("/admin/baobiaoapi/cxlogin", trickle);
    InternetLimits limits = internetLimits();
    limits.lowSpeedBytesPerSecond = 1024;
    limits.stallTimeout = c.stallTimeout;
    limits.transferDeadline = c.transferDeadline;
    setInternetLimits(limits);

    Bytes check = "not run", upload = "not run", login = "not run";
    const auto started = Clock::now();
    // The check reads a page only from a whole answer; a cut-off one is a failed fetch.
    std::thread checkThread([&] {
      const HttpResponse response = fetchSearchPage(searchPageRequest(EngineKind::Pc, "keyword"));
      check = std::string(pageOfResponse(response));
    });
    std::thread uploadThread([&] { upload = webRequest(http_.url("/admin/baobiaoapi/add"), 1, "{}"); });
    VerbRequest request{.url = http_.url("/admin/baobiaoapi/cxlogin"), .verb = "POST", .postBytes = "u=1"};
    login = webRequestVerb(request);
    checkThread.join();
    uploadThread.join();
    EXPECT_TRUE(check.empty()) << check.size() << " bytes arrived";
    EXPECT_TRUE(upload.empty()) << upload.size() << " bytes arrived";
    EXPECT_TRUE(login.empty()) << login.size() << " bytes arrived";
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));  // ended by a limit, never by the body
  }
}

HttpResponse performGet(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.headerLines = {"Accept: */*"};
  return systemInternet().perform(std::move(request));
}

TEST_F(WebRequestTest, TheResponseSaysWhyATransferFailed) {
  https_.answer("/ok", ScriptedResponse::text("fine"));
  https_.answer("/missing", ScriptedResponse::text("", 404));
  ScriptedResponse stalled = ScriptedResponse::text(std::string(10000, 's'));
  stalled.stall = true;
  https_.answer("/stall", stalled);
  https_.answer("/huge", ScriptedResponse::text(std::string(2 << 20, 'h')));
  RecordingHttpServer untrusted(RecordingHttpServer::Transport::HttpsUntrusted);
  untrusted.answer("/", ScriptedResponse::text("should not arrive"));
  InternetLimits limits = internetLimits();
  limits.maxBodyBytes = 1 << 20;
  setInternetLimits(limits);

  const struct {
    std::string url;
    TransferError error;
    int status;
  } cases[] = {
      {https_.url("/ok"), TransferError::None, 200},
      {https_.url("/missing"), TransferError::None, 404},
      {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/", TransferError::Refused, 0},
      {https_.url("/stall"), TransferError::TimedOut, 200},  // the head came, then the data stopped
      {https_.url("/huge"), TransferError::TooLarge, 200},
      {untrusted.url("/"), TransferError::Tls, 0},
      {"http://name.invalid/", TransferError::Unresolved, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const HttpResponse response = performGet(c.url);
    EXPECT_EQ(response.error, c.error);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.answered(), c.status != 0);
    EXPECT_EQ(transferErrorText(response.error).empty(), c.error == TransferError::None);
  }
  EXPECT_EQ(transferErrorText(TransferError::TimedOut), gbk("连接超时"));
  // A per-request limit below that of every transfer.
  HttpRequest limited;
  limited.url = https_.url("/ok");
  limited.maxBodyBytes = 3;
  EXPECT_EQ(systemInternet().perform(limited).error, TransferError::TooLarge);
}

TEST_F(WebRequestTest, ABodyShorterThanItsLengthIsTruncated) {
  RecordingHttpServer cutting;
  ScriptedResponse stalled = ScriptedResponse::text(std::string(10000, 's'));
  stalled.stall = true;
  cutting.answer("/cut", stalled);
  InternetLimits limits = internetLimits();
  limits.stallTimeout = std::chrono::seconds(60);
  setInternetLimits(limits);
  std::thread closer([&] {
    while (cutting.requestCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cutting.stop();  // the connection closes with half of the announced body sent
  });
  const HttpResponse response = performGet(cutting.url("/cut"));
  closer.join();
  EXPECT_EQ(response.error, TransferError::Truncated);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headerValue("Content-Length"), "10000");
  EXPECT_LT(response.body.size(), 10000u);
}

TEST_F(WebRequestTest, AbortEndsTransfersInFlightAndRefusesLaterOnes) {
  ScriptedResponse silent = ScriptedResponse::text("late");
  silent.delay = std::chrono::minutes(5);
  https_.answer("/silent", silent);
  InternetLimits limits = internetLimits();
  limits.stallTimeout = std::chrono::seconds(60);
  setInternetLimits(limits);

  std::atomic<int> finished{0};
  std::vector<std::thread> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.emplace_back([&] {
      EXPECT_EQ(webRequest(https_.url("/silent")), "");
      ++finished;
    });
  }
  while (https_.requestCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto started = Clock::now();
  abortAllTransfers();
  for (auto& thread : waiting) thread.join();
  EXPECT_EQ(finished.load(), 3);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  const std::size_t before = http_.requestCount();
  EXPECT_EQ(webRequest(http_.url("/")), "");
  VerbRequest verb{.url = http_.url("/")};
  EXPECT_EQ(webRequestVerb(verb), "");
  EXPECT_EQ(http_.requestCount(), before);
  resumeInternetTransfers();
  EXPECT_EQ(webRequest(http_.url("/")), "not found");
}

// Records that TLS has read ahead off the socket are served at once, not left until more data comes.
TEST_F(WebRequestTest, LargePagesArriveWholeOverOneConnection) {
  std::string page;
  for (int i = 0; page.size() < 300 * 1024; ++i)
    page += "<div class=\"result\">" + std::to_string(i) + "</div>\n";
  https_.answer("/large", ScriptedResponse::text(page));
  const auto started = Clock::now();
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(webRequest(https_.url("/large")), page);
    const HttpResponse response = systemInternet().perform(webGetRequest(https_.url("/large"), {}, nullptr));
    EXPECT_EQ(response.error, TransferError::None);
    EXPECT_EQ(response.body.size(), page.size());
  }
  // Never held back: a page whose last records waited for a timer would take a second or more each.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
}

TEST_F(WebRequestTest, ConnectionsAreReused) {
  https_.answer("/r", ScriptedResponse::text("r"));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(webRequest(https_.url("/r")), "r");
  EXPECT_EQ(https_.connectionCount(), 1);
}

TEST_F(WebRequestTest, AConnectionIdleTooLongIsNotUsedAgain) {
  InternetLimits limits = internetLimits();
  limits.longestIdleReuse = std::chrono::seconds(1);
  setInternetLimits(limits);
  https_.answer("/r", ScriptedResponse::text("r"));
  EXPECT_EQ(webRequest(https_.url("/r")), "r");
  EXPECT_EQ(webRequest(https_.url("/r")), "r");  // at once: the same connection
  EXPECT_EQ(https_.connectionCount(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the limit counts whole seconds
  EXPECT_EQ(webRequest(https_.url("/r")), "r");
  EXPECT_EQ(https_.connectionCount(), 2);
}

TEST_F(WebRequestTest, FiftyThreadsTwoThousandRequests) {
  https_.answer("/n", [](const test::RecordedRequest& request) {
    return ScriptedResponse::text("page for " + request.target + std::string(2000, '.'));
  });
  constexpr int kThreads = 50, kEach = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string target = "/n?t=" + std::to_string(t) + "&i=" + std::to_string(i);
        if (webRequest(https_.url(target)) != "page for " + target + std::string(2000, '.')) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(https_.requestCount(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zv
