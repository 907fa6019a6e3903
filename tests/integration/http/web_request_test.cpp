// The composed requests on the real transport against the recording test server: what goes on the wire,
// cookies, redirects, proxies, limits and failures.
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

// Expected where the request names no agent of its own: on page GETs and report uploads. Form
// posts send the agent from the settings instead, which SetUp() sets to kVerbAgent so that the two
// cannot be confused.
constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kVerbAgent = "Test Verb Agent/1.0";

HttpResponse perform(HttpRequest request) {
  return systemInternet().perform(std::move(request));
}

// The GET of a page without lines of its own, as a PC check sends it.
HttpResponse get(const std::string& url) {
  // The null cookie pointer leaves cookies to the shared store. A pointer to a string, even an
  // empty one, keeps the store out.
  return perform(webGetRequest(url, {}, nullptr));
}

// Settings, limits and the cookie store are shared by the whole process, while the two servers are
// new for each test. Request counts and scripts therefore start empty, but cookies left in the
// store do not go away by themselves.
class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings s = readSettings();
    // The transport verifies certificates, so without the test authority every request to https_
    // would fail.
    s.caFile = RecordingHttpServer::caFile();
    s.defaultVerbUserAgent = kVerbAgent;
    useSettings(s);
    InternetLimits limits;
    limits.connectTimeout = std::chrono::seconds(15);
    // Short, so that the tests of stalled servers end quickly. Tests that need a transfer to
    // outlast this raise it themselves.
    limits.stallTimeout = std::chrono::seconds(2);
    setInternetLimits(limits);
    // An abort stays in force until transfers are resumed, so one left over from an earlier test
    // would make every request here end as Aborted.
    resumeInternetTransfers();
  }
  void TearDown() override {
    setInternetLimits(InternetLimits());
    useSettings(readSettings());
  }

  RecordingHttpServer https_;
  RecordingHttpServer http_{RecordingHttpServer::Transport::Http};
};

// Wraps the braced list in a call, because the commas of a bare braced list would split it into
// several arguments of EXPECT_EQ.
HeaderLines lines(std::initializer_list<std::pair<std::string, std::string>> list) {
  return HeaderLines(list);
}

TEST_F(WebRequestTest, PcCheckSendsExactlyTheComposedHeaders) {
  https_.answer("/s", ScriptedResponse::text("results page"));
  const std::string url = https_.url("/s?wd=%E5%A5%BD&rn=50");
  EXPECT_EQ(get(url).body, "results page");
  test::RecordedRequest request = https_.lastRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/s?wd=%E5%A5%BD&rn=50");
  EXPECT_EQ(request.version, "HTTP/1.1");
  // The whole list is compared, so a header too many fails just as a missing one does. The Referer
  // is the address of the page itself.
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
  // Given as a pointer to a string, these cookies are sent as they are and the shared store is
  // neither read nor written for this request.
  const std::string cookies = "a=1";
  const HttpResponse response =
      perform(webGetRequest(url,
                            {"User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 16_0) Mobile", "Accept: */*",
                             "Accept-Encoding: gzip, deflate, sdch, br", ""},
                            &cookies));

  // Checked first, because the comparison of the two gzip marker bytes needs a body that holds
  // them.
  ASSERT_GE(response.body.size(), 2u);
  EXPECT_EQ(response.body.substr(0, 2), "\x1f\x8b");  // still gzip: the transport decodes nothing
  EXPECT_EQ(response.headerValue("Set-Cookie"), "m=9; path=/");
  // The caller's lines replace the defaults of the same name, here the agent, and the empty fourth
  // line leaves no trace. Referer, language and content type are still added after them, and the
  // cookies come last.
  EXPECT_EQ(https_.lastRequest().headers,
            lines({{"Host", https_.hostAndPort()},
                   {"User-Agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0) Mobile"},
                   {"Accept", "*/*"},
                   {"Accept-Encoding", "gzip, deflate, sdch, br"},
                   {"Referer", url},
                   {"Accept-Language", "zh-cn"},
                   {"Content-Type", "application/x-www-form-urlencoded"},
                   {"Cookie", "a=1"}}));
  // Its own cookies kept the store out: the page's cookie was not stored.
  get(https_.url("/other"));
  EXPECT_EQ(https_.lastRequest().headerCount("Cookie"), 0);
}

TEST_F(WebRequestTest, UploadPostsTheTextWithItsLength) {
  http_.answer("/admin/baobiaoapi/add", ScriptedResponse::text("{\"msg\":\"ok\"}"));
  const std::string url = http_.url("/admin/baobiaoapi/add");
  // The Chinese character is three UTF-8 bytes, so the report is 12 + 3 + 2 = 17 bytes long.
  // Content-Length must give that byte count, not the number of characters.
  const std::string report = "{\"keyword\":\"\xE5\xA5\xBD\"}";
  EXPECT_EQ(perform(webPostRequest(url, report)).body, "{\"msg\":\"ok\"}");
  test::RecordedRequest request = http_.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/admin/baobiaoapi/add");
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
  const HttpResponse response = perform(formPostRequest(url, "username=u&password=p"));
  // Hands the response's cookies to the shared store, from which the later GET without cookies of
  // its own takes them.
  storeResponseCookies(url, response);
  EXPECT_EQ(response.body, "{\"code\":1}");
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
  // Ten bytes for each of the two fields and one for the "&" make the Content-Length of 21
  // expected above.
  EXPECT_EQ(http_.lastRequest().body, "username=u&password=p");

  get(http_.url("/later"));
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "sid=s1");
  // A single Cookie line shows that the stored cookie is not sent twice.
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 1);
  const std::string noCookies;  // present: the store stays out
  perform(webGetRequest(http_.url("/later"), {}, &noCookies));
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 0);
  // The flag is the second way to keep the store out, for a request that has no cookie string to
  // pass.
  HttpRequest withoutStore = formPostRequest(http_.url("/later"), "");
  withoutStore.useCookieStore = false;
  perform(withoutStore);
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 0);
  // A cookie string of its own replaces the stored cookies and is not merged with them: sid=s1 is
  // still stored but must not appear.
  const std::string ownCookie = "k=v";
  perform(webGetRequest(http_.url("/later"), {}, &ownCookie));
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "k=v");
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 1);
}

TEST_F(WebRequestTest, MethodsAndBodies) {
  http_.answer("/m", ScriptedResponse::text("answer"));
  // A HEAD with a body ends at the end of its head: no body is awaited.
  const struct {
    // wireBody is what the server must receive and result is what the caller must get back. They
    // part for HEAD, where "probe" goes out and nothing comes back although the script holds
    // "answer".
    std::string verb, body, wireBody, result;
  } cases[] = {
      {"GET", "", "", "answer"}, {"HEAD", "probe", "probe", ""},
      {"HEAD", "", "", ""},      {"POST", "bytes", "bytes", "answer"},
      {"PUT", "", "", "answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb + " " + c.body);
    HttpRequest request = formPostRequest(http_.url("/m"), c.body);
    // formPostRequest() makes a POST; changing the verb afterwards must be enough to send any
    // other method with the same body.
    request.verb = c.verb;
    const HttpResponse response = perform(request);
    EXPECT_EQ(response.error, TransferError::None);
    EXPECT_EQ(response.body, c.result);
    EXPECT_EQ(http_.lastRequest().method, c.verb);
    EXPECT_EQ(http_.lastRequest().body, c.wireBody);
  }
  // An empty body still makes a POST, now with a Content-Length of 0 and without the Content-Type
  // line that a form with fields carries.
  EXPECT_EQ(perform(formPostRequest(http_.url("/m"), "")).body, "answer");
  EXPECT_EQ(http_.lastRequest().method, "POST");
  EXPECT_EQ(http_.lastRequest().header("Content-Length"), "0");  // the wire still says "no body"
  EXPECT_EQ(http_.lastRequest().headerCount("Content-Type"), 0);
}

TEST_F(WebRequestTest, TheResponseHeadIsTheFinalOneAsReceived) {
  ScriptedResponse page = ScriptedResponse::text("ok");
  // Three spellings of the same header name check that the head keeps each line as it came, while
  // headerValue() finds them all.
  page.headers.emplace_back("set-cookie", "a=2; path=/");
  page.headers.emplace_back("Set-Cookie", "old=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT");
  page.headers.emplace_back("SET-COOKIE", "new=7");
  https_.answer("/c", page);
  const std::string cookies = "a=1";
  const HttpResponse response = perform(webGetRequest(https_.url("/c"), {}, &cookies));
  EXPECT_EQ(response.body, "ok");
  EXPECT_NE(response.headers.find("\r\nset-cookie: a=2; path=/\r\n"), std::string::npos);
  EXPECT_NE(response.headers.find("\r\nSET-COOKIE: new=7\r\n"), std::string::npos);
  // rfind() with position 0 matches at the very start only, so nothing may stand before the final
  // status line. The next check wants the blank line that ends the head to be kept too.
  EXPECT_EQ(response.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(response.headers.substr(response.headers.size() - 4), "\r\n\r\n");
  // Values of repeated headers are joined by a comma and a space in the order of arrival. The
  // expiry date has a comma of its own, so the joined value cannot be taken apart again by
  // splitting at commas.
  EXPECT_EQ(response.headerValue("Set-Cookie"),
            "a=2; path=/, old=deleted; expires=Thu, 01-Jan-1970 00:00:01 GMT, new=7");
}

TEST_F(WebRequestTest, RedirectsFollowedNotFollowedAndSchemeChanges) {
  http_.answer("/final", ScriptedResponse::text("final"));
  http_.answer("/move", ScriptedResponse::redirect("/final"));
  EXPECT_EQ(get(http_.url("/move")).body, "final");
  EXPECT_EQ(http_.lastRequest().path(), "/final");

  HttpRequest stay = webGetRequest(http_.url("/move"), {}, nullptr);
  // Following is the default, as the GET above shows. Switched off, the redirect itself is the
  // result: its status, its body "moved" and its Location.
  stay.followRedirects = false;
  HttpResponse moved = perform(stay);
  EXPECT_EQ(moved.body, "moved");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.headers.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  EXPECT_EQ(moved.headerValue("Location"), "/final");
  HttpRequest stayingPost = formPostRequest(http_.url("/move"), "");
  stayingPost.followRedirects = false;
  EXPECT_EQ(perform(stayingPost).body, "moved");

  // HTTP -> HTTPS is allowed for the GET and for the posts.
  https_.answer("/secure", ScriptedResponse::text("secure"));
  http_.answer("/up", ScriptedResponse::redirect(https_.url("/secure")));
  EXPECT_EQ(get(http_.url("/up")).body, "secure");
  EXPECT_EQ(perform(formPostRequest(http_.url("/up"), "")).body, "secure");
  // HTTPS -> HTTP: the GET of a page stays on HTTPS; the login's post without a body may go down.
  https_.answer("/down", ScriptedResponse::redirect(http_.url("/final")));
  // The refusal shows up as a transfer error, so a caller cannot take the redirect's own answer
  // for the page.
  const HttpResponse refused = get(https_.url("/down"));
  EXPECT_NE(refused.error, TransferError::None);
  EXPECT_EQ(perform(formPostRequest(https_.url("/down"), "")).body, "final");
}

// A 301, 302 or 303 turns a POST into a GET without a body; a 307 or 308 keeps both. Either way the
// Content-Length on the wire is that of the body that goes with it, so the server never waits for bytes
// that will not come.
TEST_F(WebRequestTest, RedirectedPostsCarryAContentLengthOnlyWithTheirBody) {
  http_.answer("/after", ScriptedResponse::text("after"));
  const std::string body = "username=u&password=p";
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // 307 and 308 repeat the request as it was, and the three lower codes in the list turn it into
    // a GET.
    const bool keepsBody = status >= 307;
    http_.answer("/login", ScriptedResponse::redirect("/after", status));
    http_.answer("/add", ScriptedResponse::redirect("/after", status));

    EXPECT_EQ(perform(formPostRequest(http_.url("/login"), body)).body, "after");
    EXPECT_EQ(perform(webPostRequest(http_.url("/add"), body)).body, "after");

    // Requests pile up over the loop, so they are counted from the end. Each round adds four:
    // /login, /after, /add, /after. After the first round, size() - 3 is index 1, the follow-up of
    // /login, and back() is index 3, that of /add; after the second they are 5 and 7.
    const std::vector<test::RecordedRequest> requests = http_.requests();
    // Keeps size() - 3, an unsigned value, from wrapping round when requests are missing.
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
// to HTTP fails the request when it carries a body, whatever the request allows.
TEST_F(WebRequestTest, BodiesNeverFollowARedirectFromHttpsToHttp) {
  http_.answer("/plain", ScriptedResponse::text("plain"));
  const std::string body = "username=u&password=secret";
  // A 302 would drop the body on the way and a 307 would repeat it. Both must fail, because what
  // decides is that the first request carried a body.
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    https_.answer("/down", ScriptedResponse::redirect(http_.url("/plain"), status));
    http_.clearRequests();
    for (const HttpRequest& request :
         {formPostRequest(https_.url("/down"), body), webPostRequest(https_.url("/down"), body)}) {
      const HttpResponse response = perform(request);
      EXPECT_NE(response.error, TransferError::None);
      EXPECT_EQ(response.body.find("plain"), std::string::npos);
    }
    // The plain server saw no request at all: the transfer was given up before the downgraded one
    // was sent, not after.
    EXPECT_EQ(http_.requestCount(), 0u);
  }
}

TEST_F(WebRequestTest, CookiesSetIntoTheStoreGoToTheirHostOnly) {
  // The store is process-wide: this test keeps to the host name "localhost", which no other test uses.
  Internet& internet = systemInternet();
  const std::string localUrl = "http://localhost:" + std::to_string(http_.port()) + "/c";
  EXPECT_TRUE(internet.setCookie("http://localhost", "pref", "v1; path=/; max-age=600"));
  // Refused because the domain it claims does not cover the host that sets it; the next one is
  // refused because it has no name.
  EXPECT_FALSE(internet.setCookie("http://localhost", "wrong", "x; domain=other.example"));
  EXPECT_FALSE(internet.setCookie("http://localhost", "", "nameless"));
  get(localUrl);
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "pref=v1");
  get(http_.url("/c"));
  // Looks for the one name and does not demand that there be no Cookie header, since the shared
  // store may hold cookies from other tests for this host.
  EXPECT_EQ(http_.lastRequest().header("Cookie").find("pref"), std::string::npos);
  // A max-age of 0 deletes the cookie, which also leaves the shared store as this test found it.
  EXPECT_TRUE(internet.setCookie("http://localhost", "pref", "gone; max-age=0"));
  get(localUrl);
  EXPECT_EQ(http_.lastRequest().headerCount("Cookie"), 0);
}

// A login's cookie without a path of its own is stored again for every path of its host; one that the
// response of a failed transfer set is not.
TEST_F(WebRequestTest, StoredResponseCookiesReachEveryPathOfTheHost) {
  // Again the host name "localhost" only, with cookie names no other test uses.
  const std::string origin = "http://localhost:" + std::to_string(http_.port());
  ScriptedResponse login = ScriptedResponse::text("{}");
  // Without a path attribute a cookie would by default be limited to /deep/path and not be sent to
  // /elsewhere. It gets there because storeResponseCookies() stores it again for the whole host.
  login.headers.emplace_back("Set-Cookie", "session=s2");
  http_.answer("/deep/path/cxlogin", login);
  const std::string url = origin + "/deep/path/cxlogin";
  storeResponseCookies(url, perform(formPostRequest(url, "u=1")));
  get(origin + "/elsewhere");
  EXPECT_EQ(http_.lastRequest().header("Cookie"), "session=s2");

  // Built by hand with a complete head and status 200, so the error alone can be the reason why
  // its cookie is not stored.
  HttpResponse failed;
  failed.addHeaderLines("HTTP/1.1 200 OK\r\nSet-Cookie: cut=1\r\n\r\n");
  failed.error = TransferError::Truncated;
  storeResponseCookies(url, failed);
  get(origin + "/elsewhere");
  EXPECT_EQ(http_.lastRequest().header("Cookie").find("cut"), std::string::npos);
  // Removes the cookie from the shared store, so that later requests to localhost do not carry it.
  EXPECT_TRUE(systemInternet().setCookie(origin, "session", "gone; max-age=0"));
}

TEST_F(WebRequestTest, ProxiesCarryTheRequest) {
  // The plain test server stands in for the proxy: it records what reaches it.
  http_.answerOtherwise([](const test::RecordedRequest& request) {
    return ScriptedResponse::text("via proxy " + request.method + " " + request.target);
  });
  const auto viaProxy = [&](HttpRequest request) {
    request.proxyUrl = "http://" + http_.hostAndPort();
    return perform(std::move(request));
  };
  EXPECT_EQ(viaProxy(webGetRequest("http://site.invalid/page?q=1", {}, nullptr)).body,
            "via proxy GET http://site.invalid/page?q=1");
  EXPECT_EQ(http_.lastRequest().header("Host"), "site.invalid");
  EXPECT_EQ(viaProxy(formPostRequest("http://site.invalid/v", "a=1")).body,
            "via proxy POST http://site.invalid/v");
  // HTTPS goes through a tunnel that this stand-in refuses: the request fails, and nothing goes direct.
  const HttpResponse tunnel = viaProxy(webGetRequest("https://site.invalid/secure", {}, nullptr));
  EXPECT_NE(tunnel.error, TransferError::None);
  EXPECT_EQ(tunnel.body, "");
  EXPECT_EQ(http_.lastRequest().method, "CONNECT");
  // The tunnel request names host and port, with 443 filled in for an https address that gives
  // none.
  EXPECT_EQ(http_.lastRequest().target, "site.invalid:443");
}

TEST_F(WebRequestTest, ErrorStatusBodiesAndLongHeads) {
  http_.answer("/missing", ScriptedResponse::text("custom 404 page", 404));
  const HttpResponse missing = get(http_.url("/missing"));
  EXPECT_EQ(missing.status, 404);
  // An error status is still a complete answer: error tells about the transfer and status about
  // the page, and the body is kept.
  EXPECT_EQ(missing.error, TransferError::None);
  EXPECT_EQ(missing.body, "custom 404 page");

  ScriptedResponse big = ScriptedResponse::text("body after big head");
  big.headers.emplace_back("Set-Cookie", "z=1");
  // A header line of 5200 characters must arrive uncut, and must not cost the cookie that stands
  // next to it.
  big.headers.emplace_back("X-Filler", std::string(5200, 'f'));
  http_.answer("/big", big);
  const HttpResponse response = get(http_.url("/big"));
  EXPECT_EQ(response.body, "body after big head");
  EXPECT_EQ(response.headerValue("X-Filler"), std::string(5200, 'f'));
  EXPECT_EQ(response.headerValue("Set-Cookie"), "z=1");
}

// Lets the kernel choose a port and then gives it back, so that nothing listens there and a
// connect is refused. The port is not reserved after the return, so it should be used at once.
int unusedPort() {
  const int fd = test::newTcpSocket();
  test::listenOnLoopback(fd, 0, 1);
  const int port = test::boundPort(fd);
  test::closeSocket(fd);
  return port;
}

TEST_F(WebRequestTest, FailuresNeverHang) {
  ScriptedResponse stalled = ScriptedResponse::text(std::string(10000, 's'));
  stalled.stall = true;
  https_.answer("/stall", stalled);
  ScriptedResponse silent = ScriptedResponse::text("late");
  // Far beyond the 2 s stall limit, so the limit has to end the wait and never the answer.
  silent.delay = std::chrono::minutes(5);
  https_.answer("/silent", silent);
  ScriptedResponse huge = ScriptedResponse::text(std::string(3 << 20, 'h'));
  https_.answer("/huge", huge);
  RecordingHttpServer untrusted(RecordingHttpServer::Transport::HttpsUntrusted);
  untrusted.answer("/", ScriptedResponse::text("should not arrive"));

  // Starts from the limits in force and changes one, so the short stall limit from SetUp() stays.
  // The new body limit is 1,048,576 bytes, and the huge page has three times as many.
  InternetLimits limits = internetLimits();
  limits.maxBodyBytes = 1 << 20;
  setInternetLimits(limits);
  const std::string urls[] = {"http://127.0.0.1:" + std::to_string(unusedPort()) + "/", https_.url("/stall"),
                              https_.url("/silent"), https_.url("/huge"), untrusted.url("/")};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    auto started = Clock::now();
    EXPECT_NE(get(url).error, TransferError::None);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));  // the 2 s stall limit, never a hang
  }
  // Exactly at the limit still arrives.
  https_.answer("/exact", ScriptedResponse::text(std::string(1 << 20, 'e')));
  const HttpResponse exact = get(https_.url("/exact"));
  EXPECT_EQ(exact.error, TransferError::None);
  EXPECT_EQ(exact.body.size(), std::size_t{1} << 20);
}

// A server that keeps a transfer alive with a few bytes at a time is cut off, for the check, the upload
// and the login alike: by the low-speed limit when it sends less than 1 KB a second, by the deadline of
// the whole transfer when it sends more than that but would take for ever.
TEST_F(WebRequestTest, TricklingServersAreCutOffByTheLowSpeedLimitAndTheDeadline) {
  // Copies the settings in force instead of reading them afresh, which would lose the test
  // authority. Only the search host changes, so that the check's own request ends up at https_.
  Settings s = settings();
  s.pcSearchHost = https_.hostAndPort();
  useSettings(s);
  // Each case sets the limit that is not under test to 600 s, so that only one can fire. 40 bytes
  // every 100 ms are 400 a second, below the 1024 of the low-speed limit; 800 are 8000 a second,
  // above it, and only the deadline of 3 s is left.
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
    // Ten pieces a second for 120 seconds: 48,000 bytes in the first case and 960,000 in the
    // second.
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

    // Starts with a text, because an empty page is the expected outcome and a check that never ran
    // must not pass for one. The two errors start as None for the same reason.
    Bytes check = "not run";
    TransferError upload = TransferError::None, login = TransferError::None;
    const auto started = Clock::now();
    // The check reads a page only from a whole answer; a cut-off one is a failed fetch.
    std::thread checkThread([&] {
      const HttpResponse response = fetchSearchPage(searchPageRequest(EngineKind::Pc, "keyword"));
      // Copied into a string of its own, because the response ends with this lambda.
      check = std::string(pageOfResponse(response));
    });
    // Upload, check and login run side by side, so a case lasts about as long as one limit and not
    // three.
    std::thread uploadThread(
        [&] { upload = perform(webPostRequest(http_.url("/admin/baobiaoapi/add"), "{}")).error; });
    login = perform(formPostRequest(http_.url("/admin/baobiaoapi/cxlogin"), "u=1")).error;
    checkThread.join();
    uploadThread.join();
    EXPECT_TRUE(check.empty()) << check.size() << " bytes arrived";
    EXPECT_NE(upload, TransferError::None);
    EXPECT_NE(login, TransferError::None);
    // Half of the two minutes that the whole body would take.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(60));  // ended by a limit, never by the body
  }
}

// Sends a request with a single header line of its own, without the composing that get() goes
// through, so the results below are those of the transport alone.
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

  // The status is 0 when no response head arrived and that of the head when it did, even if the
  // body failed later. A stalled or oversized page therefore has an error together with a status
  // of 200.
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
    // answered() asks only whether a head came, not whether the transfer succeeded: it holds for
    // the stalled page too.
    EXPECT_EQ(response.answered(), c.status != 0);
    EXPECT_EQ(transferErrorText(response.error).empty(), c.error == TransferError::None);
  }
  // The error texts are GBK, so the expected one is converted before the comparison.
  EXPECT_EQ(transferErrorText(TransferError::TimedOut), gbk("连接超时"));
  // A per-request limit below that of every transfer.
  HttpRequest limited;
  limited.url = https_.url("/ok");
  // The body "fine" has four bytes, one too many for this request though far below the general
  // limit of 1 MiB.
  limited.maxBodyBytes = 3;
  EXPECT_EQ(systemInternet().perform(limited).error, TransferError::TooLarge);
}

TEST_F(WebRequestTest, ABodyShorterThanItsLengthIsTruncated) {
  // A server of its own, because it is stopped in the middle of the test.
  RecordingHttpServer cutting;
  ScriptedResponse stalled = ScriptedResponse::text(std::string(10000, 's'));
  stalled.stall = true;
  cutting.answer("/cut", stalled);
  InternetLimits limits = internetLimits();
  // With the 2 s from SetUp() the stall limit could end the transfer first, and the error would be
  // TimedOut instead of Truncated.
  limits.stallTimeout = std::chrono::seconds(60);
  setInternetLimits(limits);
  std::thread closer([&] {
    while (cutting.requestCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The request is counted when it arrives, so this gives the head and the first half of the
    // body time to reach the client. The status of 200 below depends on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cutting.stop();  // the connection closes with half of the announced body sent
  });
  const HttpResponse response = performGet(cutting.url("/cut"));
  closer.join();
  EXPECT_EQ(response.error, TransferError::Truncated);
  EXPECT_EQ(response.status, 200);
  // The head still announces the full 10000 bytes; comparing that with what arrived is what tells
  // a cut body from a complete one.
  EXPECT_EQ(response.headerValue("Content-Length"), "10000");
  EXPECT_LT(response.body.size(), 10000u);
}

TEST_F(WebRequestTest, AbortEndsTransfersInFlightAndRefusesLaterOnes) {
  ScriptedResponse silent = ScriptedResponse::text("late");
  silent.delay = std::chrono::minutes(5);
  https_.answer("/silent", silent);
  InternetLimits limits = internetLimits();
  // Longer than the test may take, so that only the abort can end the three waiting transfers.
  limits.stallTimeout = std::chrono::seconds(60);
  setInternetLimits(limits);

  std::atomic<int> aborted{0};
  std::vector<std::thread> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.emplace_back([&] {
      if (get(https_.url("/silent")).error == TransferError::Aborted) ++aborted;
    });
  }
  while (https_.requestCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto started = Clock::now();
  // Called once the server has all three requests, so each transfer is truly under way and not
  // refused at its start.
  abortAllTransfers();
  for (auto& thread : waiting) thread.join();
  EXPECT_EQ(aborted.load(), 3);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
  // Taken before the refused requests, to show that they fail without reaching the server.
  const std::size_t before = http_.requestCount();
  EXPECT_EQ(get(http_.url("/")).error, TransferError::Aborted);
  EXPECT_EQ(perform(formPostRequest(http_.url("/"), "a=1")).error, TransferError::Aborted);
  EXPECT_EQ(http_.requestCount(), before);
  // The abort has no end of its own; after this call the same address answers again, with the
  // server's "not found" for a path without a script.
  resumeInternetTransfers();
  EXPECT_EQ(get(http_.url("/")).body, "not found");
}

// Records that TLS has read ahead off the socket are served at once, not left until more data comes.
TEST_F(WebRequestTest, LargePagesArriveWholeOverOneConnection) {
  // At least 307,200 bytes, which spread over many TLS records. The numbered lines make a lost,
  // repeated or swapped piece show up in the comparison.
  std::string page;
  for (int i = 0; page.size() < 300 * 1024; ++i)
    page += "<div class=\"result\">" + std::to_string(i) + "</div>\n";
  https_.answer("/large", ScriptedResponse::text(page));
  const auto started = Clock::now();
  // With 60 pages, a hold of one second on each would add up to 60 s, well over the 20 s allowed
  // below.
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    const HttpResponse response = get(https_.url("/large"));
    EXPECT_EQ(response.error, TransferError::None);
    EXPECT_EQ(response.body, page);
  }
  // Never held back: a page whose last records waited for a timer would take a second or more each.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
}

TEST_F(WebRequestTest, ConnectionsAreReused) {
  https_.answer("/r", ScriptedResponse::text("r"));
  // All five requests must share one connection, though each is a separate perform() call that
  // read its answer to the end.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get(https_.url("/r")).body, "r");
  EXPECT_EQ(https_.connectionCount(), 1);
}

TEST_F(WebRequestTest, AConnectionIdleTooLongIsNotUsedAgain) {
  InternetLimits limits = internetLimits();
  limits.longestIdleReuse = std::chrono::seconds(1);
  setInternetLimits(limits);
  https_.answer("/r", ScriptedResponse::text("r"));
  EXPECT_EQ(get(https_.url("/r")).body, "r");
  EXPECT_EQ(get(https_.url("/r")).body, "r");  // at once: the same connection
  EXPECT_EQ(https_.connectionCount(), 1);
  // After 1.1 s the idle time could still count as 1 second, which is not over the limit; after
  // 2.1 s it counts as at least 2.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the limit counts whole seconds
  EXPECT_EQ(get(https_.url("/r")).body, "r");
  EXPECT_EQ(https_.connectionCount(), 2);
}

TEST_F(WebRequestTest, FiftyThreadsTwoThousandRequests) {
  // The answer names the target it was asked for, so a page that was handed to the wrong thread is
  // noticed.
  https_.answer("/n", [](const test::RecordedRequest& request) {
    return ScriptedResponse::text("page for " + request.target + std::string(2000, '.'));
  });
  constexpr int kThreads = 50, kEach = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run; the shared counter
    // is atomic and captured by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string target = "/n?t=" + std::to_string(t) + "&i=" + std::to_string(i);
        // A failed transfer counts as wrong too, because its body cannot match the full text.
        if (get(https_.url(target)).body != "page for " + target + std::string(2000, '.')) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // 50 threads with 40 requests each make 2000; a higher count would mean that some request was
  // sent twice.
  EXPECT_EQ(https_.requestCount(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zv
