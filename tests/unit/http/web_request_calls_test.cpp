// The calls that the two request operations make on the internet layer, checked on a recording fake.
#include <gtest/gtest.h>

#include <optional>

#include "http/web_request.h"
#include "platform/internet.h"
#include "platform/settings.h"
#include "support/recording_internet.h"

namespace zv {
namespace {

using test::RecordingInternet;

constexpr const char* kPcUrl = "https://www.Example.com/s?wd=%E5%A5%BD&pn=0";
constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
const std::vector<std::string> kWebRequestOrder = {"open",        "connect",  "openRequest",
                                                   "sendRequest", "readFile", "queryRawHeaders",
                                                   "close:33",    "close:22", "close:11"};

TEST(WebRequestCalls, PcCheckSendsDefaultAgentFlagsAndFourLineBlock) {
  RecordingInternet internet;
  // Read in pieces of 1024, 2500 bytes arrive as 1024, 1024 and 452. A fourth read that brings
  // nothing ends the loop, hence four readFile calls in the list below.
  internet.responseBody = std::string(2500, 'p');
  Bytes body = webRequestOn(internet, kPcUrl);

  EXPECT_EQ(body, internet.responseBody);
  std::vector<std::string> expectedCalls = {
      "open",     "connect",  "openRequest",     "sendRequest", "readFile", "readFile",
      "readFile", "readFile", "queryRawHeaders", "close:33",    "close:22", "close:11"};
  // The whole list is compared, so an extra, missing or moved call fails the test. Handles are
  // closed in the reverse order of opening: 33 is the request, 22 the connection and 11 the
  // session.
  EXPECT_EQ(internet.calls, expectedCalls);
  // Stops the test before the index below could reach into an empty vector.
  ASSERT_EQ(internet.opens.size(), 1u);
  EXPECT_EQ(internet.opens[0].agent, kDefaultAgent);
  EXPECT_EQ(internet.opens[0].access, InternetAccess::Direct);
  EXPECT_FALSE(internet.opens[0].proxyList);
  EXPECT_FALSE(internet.opens[0].bypassList);
  EXPECT_EQ(internet.connects[0].session, RecordingInternet::kSession);
  // The host is lowered for the connection, while the Referer further down repeats the URL with
  // the capital E it was given.
  EXPECT_EQ(internet.connects[0].host, "www.example.com");
  EXPECT_EQ(internet.connects[0].port, 443);
  EXPECT_FALSE(internet.connects[0].userName);
  EXPECT_FALSE(internet.connects[0].password);
  EXPECT_EQ(internet.openRequests[0].verb, "GET");
  EXPECT_EQ(internet.openRequests[0].objectName, "/s?wd=%E5%A5%BD&pn=0");
  EXPECT_EQ(internet.openRequests[0].version, "HTTP/1.1");
  EXPECT_EQ(internet.openRequests[0].flags, 0x80800010u);
  // The composed block ends without a line end after its last line; the four lines are merely
  // separated by one.
  EXPECT_EQ(internet.sends[0].headers, std::string("Accept: */*\r\nReferer: ") + kPcUrl +
                                           "\r\nAccept-Language: zh-cn\r\n"
                                           "Content-Type: application/x-www-form-urlencoded");
  EXPECT_EQ(internet.sends[0].body, "");
  EXPECT_EQ(internet.readSizes, std::vector<std::size_t>(4, 1024));
  EXPECT_EQ(internet.queryLengths, std::vector<std::size_t>{5000});
}

TEST(WebRequestCalls, MobileCheckTakesAgentFromItsBlockAndKeepsTheEmptyLine) {
  RecordingInternet internet;
  internet.responseHeaders = "HTTP/1.1 200 OK\r\nset-cookie: b=2; path=/\r\n\r\n";
  std::string cookies = "a=1";
  std::string headers =
      "User-Agent:  Mozilla/5.0 (iPhone) Mobile  \r\nAccept: */*\r\nAccept-Encoding: gzip, deflate, sdch, "
      "br\r\n";
  // The call rewrites headers in place, so the original has to be copied first to build the
  // expected text from it.
  const std::string callerBlock = headers;
  webRequestOn(internet, kPcUrl, 0, {}, &cookies, nullptr, &headers);

  // The agent is the value of the User-Agent line with the blanks at both ends cut off; the line
  // itself stays in the block with its blanks.
  EXPECT_EQ(internet.opens[0].agent, "Mozilla/5.0 (iPhone) Mobile");
  // Against the 0x80800010 of the check without cookies, this adds the bit 0x00080000, since the
  // caller brings its own cookies.
  EXPECT_EQ(internet.openRequests[0].flags, 0x80880010u);
  // The caller's block already ends with a line end and the additions begin with another, which
  // leaves an empty line between them. That line is part of the expected result here, and Accept
  // isn't added again because the caller's block has it.
  const std::string expected = callerBlock + "\r\nReferer: " + kPcUrl +
                               "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded"
                               "\r\nCookie: a=1";
  EXPECT_EQ(internet.sends[0].headers, expected);
  EXPECT_EQ(headers, expected);  // written back as composed
  // The cookie from the response goes in front of the one that was sent, and its path attribute is
  // dropped. The lower-case set-cookie line is recognised too.
  EXPECT_EQ(cookies, "b=2; a=1");
}

TEST(WebRequestCalls, UploadPostsTextAndWritesItBackIntoPostBytes) {
  RecordingInternet internet;
  const std::string url = "http://127.0.0.1:18080/admin/baobiaoapi/add";
  Bytes postBytes;
  // The empty postBytes is an output here: the text is sent as the body and then stored in the
  // caller's buffer.
  webRequestOn(internet, url, 1, "{\"a\":1}", nullptr, nullptr, nullptr, nullptr, false, &postBytes);
  EXPECT_EQ(internet.openRequests[0].verb, "POST");
  EXPECT_EQ(internet.openRequests[0].flags, 0x80004010u);
  EXPECT_EQ(internet.connects[0].port, 18080);
  EXPECT_EQ(internet.openRequests[0].objectName, "/admin/baobiaoapi/add");
  EXPECT_EQ(internet.sends[0].body, "{\"a\":1}");
  EXPECT_EQ(postBytes, "{\"a\":1}");
}

TEST(WebRequestCalls, MethodsBodiesAndNoRedirect) {
  struct Case {
    int method;
    std::string postText;
    Bytes postBytes;
    bool noRedirect;
    std::string verb, body;
    std::uint32_t flags;
  };
  // Methods 7 and -1 fall back to GET and drop their body, whether it came as text or as bytes.
  // HEAD does send its text. When both forms are given to a POST, the bytes win over the text.
  // Turning redirects off changes the flags from 0x80800010 to 0x80A00010, one bit of 0x00200000.
  const Case cases[] = {
      {7, "ignored", "", false, "GET", "", 0x80800010u},
      {-1, "", "bytes", false, "GET", "", 0x80800010u},
      {2, "head body", "", false, "HEAD", "head body", 0x80800010u},
      {1, "text", "bytes", true, "POST", "bytes", 0x80A00010u},
      {1, "", "", false, "POST", "", 0x80800010u},
  };
  for (const Case& c : cases) {
    RecordingInternet internet;
    // The cases are const, but the call takes a pointer it may write through, so it gets a copy.
    Bytes postBytes = c.postBytes;
    webRequestOn(internet, "https://h/x", c.method, c.postText, nullptr, nullptr, nullptr, nullptr,
                 c.noRedirect, &postBytes);
    SCOPED_TRACE(c.method);
    EXPECT_EQ(internet.openRequests[0].verb, c.verb);
    EXPECT_EQ(internet.sends[0].body, c.body);
    EXPECT_EQ(internet.openRequests[0].flags, c.flags);
  }
}

TEST(WebRequestCalls, ProxyListsOfBothOperations) {
  RecordingInternet a;
  // For an HTTPS URL this operation hands the proxy on as written; for an HTTP URL it puts http=
  // in front, so p:1 becomes http=p:1. The bypass list is present but empty in both cases.
  webRequestOn(a, "https://h/", 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, "10.0.0.1:8080");
  EXPECT_EQ(a.opens[0].access, InternetAccess::Proxy);
  EXPECT_EQ(a.opens[0].proxyList, "10.0.0.1:8080");
  EXPECT_EQ(a.opens[0].bypassList, "");
  RecordingInternet b;
  webRequestOn(b, "http://h/", 0, {}, nullptr, nullptr, nullptr, nullptr, false, nullptr, "p:1");
  EXPECT_EQ(b.opens[0].proxyList, "http=p:1");
  EXPECT_EQ(b.opens[0].bypassList, "");

  RecordingInternet c;
  // The verb operation differs: it prefixes the proxy for HTTPS as well, keeps the leading blank
  // and leaves the bypass list absent instead of empty.
  VerbRequest https{.url = "https://h/", .proxy = " p:2"};
  webRequestVerbOn(c, https);
  EXPECT_EQ(c.opens[0].access, InternetAccess::Proxy);
  EXPECT_EQ(c.opens[0].proxyList, "https= p:2");
  EXPECT_FALSE(c.opens[0].bypassList);
  RecordingInternet d;
  // A proxy made of blanks counts as no proxy, so the session is opened with direct access.
  VerbRequest blank{.url = "http://h/", .proxy = "   "};
  webRequestVerbOn(d, blank);
  EXPECT_EQ(d.opens[0].access, InternetAccess::Direct);
  EXPECT_FALSE(d.opens[0].proxyList);
}

TEST(WebRequestCalls, ExplicitHttpsPortCountsForWebRequestAndForAVerbRequestThatAsksForIt) {
  RecordingInternet plain;
  webRequestOn(plain, "https://h.example:8443/p");
  EXPECT_EQ(plain.connects[0].port, 8443);
  EXPECT_EQ(plain.connects[0].host, "h.example");
  RecordingInternet verb;
  // Without portFromUrl an HTTPS verb request goes to 443 even though the URL says 8443; the
  // written port is still cut off the host. An HTTP URL doesn't need the switch, as the put to
  // h:8080 in a later test shows.
  VerbRequest request{.url = "https://h.example:8443/p"};
  webRequestVerbOn(verb, request);
  EXPECT_EQ(verb.connects[0].port, 443);
  EXPECT_EQ(verb.connects[0].host, "h.example");
  EXPECT_EQ(verb.openRequests[0].objectName, "/p");
  RecordingInternet portFromUrl;
  VerbRequest honoured{.url = "https://H.example:8443/p", .portFromUrl = true};
  webRequestVerbOn(portFromUrl, honoured);
  EXPECT_EQ(portFromUrl.connects[0].port, 8443);
  EXPECT_EQ(portFromUrl.connects[0].host, "h.example");
  EXPECT_EQ(portFromUrl.openRequests[0].objectName, "/p");
}

TEST(WebRequestCalls, FailedStepsCloseWhatWasOpenedAndLeaveParametersUntouched) {
  // Round 0 fails at the session, round 1 at the connection and round 2 at the request.
  for (int failing = 0; failing < 3; ++failing) {
    RecordingInternet internet;
    internet.failOpen = failing == 0;
    internet.failConnect = failing == 1;
    internet.failOpenRequest = failing == 2;
    // The outputs start with text in them, so that clearing them on a failed step would be noticed
    // as well as filling them.
    std::string headers = "X: 1", cookies = "a=1", responseCookies = "keep", responseHeaders = "keep";
    Bytes postBytes;
    EXPECT_EQ(webRequestOn(internet, "http://h/", 1, "text", &cookies, &responseCookies, &headers,
                           &responseHeaders, false, &postBytes),
              "");
    EXPECT_EQ(headers, "X: 1");
    EXPECT_EQ(cookies, "a=1");
    EXPECT_EQ(responseCookies, "keep");
    EXPECT_EQ(responseHeaders, "keep");
    // The post text is not copied into the buffer when the request could not be opened, unlike in
    // the upload test.
    EXPECT_EQ(postBytes, "");
    // Indexed by the failing step. The step that failed has no handle to close, so the closes
    // cover what the earlier steps opened, newest first.
    std::vector<std::vector<std::string>> closes = {
        {"open"},
        {"open", "connect", "close:11"},
        {"open", "connect", "openRequest", "close:22", "close:11"}};
    EXPECT_EQ(internet.calls, closes[failing]);
  }
}

TEST(WebRequestCalls, FailedSendLeavesSpacesEmptyBodyAndStillMergesCookies) {
  RecordingInternet internet;
  internet.failSend = true;
  // Merging also tidies the caller's own text: a = 1 loses its blanks and becomes a=1, and the
  // entry with =deleted is dropped. This happens even though the failed send brought no new
  // cookies.
  std::string cookies = "a = 1;b=x=deleted", responseHeaders, responseCookies = "old";
  EXPECT_EQ(webRequestOn(internet, "http://h/", 0, {}, &cookies, &responseCookies, nullptr, &responseHeaders),
            "");
  // The buffer for the response headers starts as 5000 spaces, and the caller gets it unchanged
  // when no headers could be read. The cookie output, in contrast, is replaced by an empty text.
  EXPECT_EQ(responseHeaders, std::string(5000, ' '));
  EXPECT_EQ(responseCookies, "");
  EXPECT_EQ(cookies, "a=1");
}

TEST(WebRequestCalls, HeaderBlockOverBufferLeavesSpacesButReturnsBody) {
  RecordingInternet internet;
  // The lines add up to 17 + 17 + 3 + 4970 + 4 = 5011 bytes, more than the buffer holds. The
  // cookie at the front is therefore lost along with the rest, while the body still arrives.
  internet.responseHeaders =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX: " + std::string(4970, 'x') + "\r\n\r\n";
  ASSERT_GT(internet.responseHeaders.size(), 4999u);
  std::string responseHeaders, responseCookies;
  EXPECT_EQ(webRequestOn(internet, "http://h/", 0, {}, nullptr, &responseCookies, nullptr, &responseHeaders),
            "body");
  EXPECT_EQ(responseHeaders, std::string(5000, ' '));
  EXPECT_EQ(responseCookies, "");
  // 4999 bytes plus the terminating zero still fit.
  internet = RecordingInternet();
  // 17 + 4980 + 2 bytes make exactly 4999, the longest block that is accepted.
  internet.responseHeaders = "HTTP/1.1 200 OK\r\n" + std::string(4980, 'y') + "\r\n";
  ASSERT_EQ(internet.responseHeaders.size(), 4999u);
  webRequestOn(internet, "http://h/", 0, {}, nullptr, nullptr, nullptr, &responseHeaders);
  EXPECT_EQ(responseHeaders, internet.responseHeaders);
}

TEST(WebRequestCalls, ResponseCookiesFromSetCookieLinesInAnyCase) {
  RecordingInternet internet;
  internet.responseHeaders =
      "HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/; HttpOnly\r\nSET-COOKIE: b=2\r\nX-Other: c=3\r\n\r\n";
  std::string responseHeaders, responseCookies;
  webRequestOn(internet, "http://h/", 0, {}, nullptr, &responseCookies, nullptr, &responseHeaders);
  // The returned block has the cookie header names rewritten to Set-Cookie, whatever their case
  // was; the other lines keep their text.
  EXPECT_EQ(responseHeaders,
            "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/; HttpOnly\r\nSet-Cookie: b=2\r\n"
            "X-Other: c=3\r\n\r\n");
  // Without a cookie text from the caller, the pairs are joined by a semicolon and a blank. The
  // next test passes one and expects a bare semicolon.
  EXPECT_EQ(responseCookies, "a=1; b=2");
}

TEST(WebRequestCalls, PresentEmptyCookiesSwitchTheStoreOffAndCollectTheResponseCookies) {
  RecordingInternet internet;
  internet.responseHeaders =
      "HTTP/1.1 200 OK\r\nSet-Cookie: x = 1 ; path=/\r\nSet-Cookie: x=1\r\n"
      "Set-Cookie: gone=deleted\r\nSet-Cookie: y=2\r\n\r\n";
  // An empty cookie text behind a valid pointer is not the same as a null pointer: it switches the
  // store off and receives the merged cookies, yet adds no Cookie line.
  std::string cookies, responseCookies, headers;
  webRequestOn(internet, "http://h/", 0, {}, &cookies, &responseCookies, &headers);
  EXPECT_EQ(internet.openRequests[0].flags & kFlagNoCookies, kFlagNoCookies);
  EXPECT_EQ(headers.find("Cookie:"), std::string::npos);
  // The two outputs follow different rules. The merged cookies hold x once and leave out the
  // deleted entry; the response cookies keep the repeat and the deletion as they came, with
  // attributes and blanks cut off.
  EXPECT_EQ(cookies, "x=1; y=2");
  EXPECT_EQ(responseCookies, "x=1;x=1;gone=deleted;y=2");
}

TEST(WebRequestCalls, SingleUserAgentLineWithoutLineEnd) {
  RecordingInternet internet;
  // With no line end to stop at, the agent runs to the end of the text. The additions bring the
  // missing line end, so here no empty line appears.
  std::string headers = "User-Agent:  Agent/1.0 ";
  webRequestOn(internet, "http://h/", 0, {}, nullptr, nullptr, &headers);
  EXPECT_EQ(internet.opens[0].agent, "Agent/1.0");
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  EXPECT_EQ(headers.rfind("User-Agent:  Agent/1.0 \r\nAccept: */*\r\nReferer: http://h/", 0), 0u);
}

// The lines of a block as the transport sends them: blank ones left out.
std::vector<std::string> sentLines(const std::string& block) {
  std::vector<std::string> lines;
  for (const std::string& line : splitText(block, "\r\n")) {
    // Drops the empty line that arises where a caller's block ends with a line end and the
    // additions start with one.
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(WebGetRequest, IsWhatWebRequestSendsForTheSameArguments) {
  // The blocks vary what the completion looks at: no lines, a full mobile block, a lower-case
  // name, an agent without a value, a header name inside another value, and lines that replace the
  // defaults.
  const std::vector<std::vector<std::string>> blocks = {
      {},
      {"User-Agent: Mozilla/5.0 (iPhone) Mobile", "Accept: */*", "Accept-Encoding: gzip, deflate, sdch, br"},
      {"user-agent: lower case", "X-A: 1"},
      {"User-Agent:", "X-B: 2"},
      {"X-C: Referer: in a value", "Accept-Language: en"},
      {"Content-Type: text/plain", "Accept: text/html"},
  };
  const std::string urls[] = {"https://www.example.com/s?wd=%E5%A5%BD&pn=0", "http://h:8080/x?a=1"};
  // Three states matter: no cookies, a cookie text, and one that is present but empty.
  const std::optional<std::string> cookieTexts[] = {std::nullopt, "a=1", ""};
  for (const auto& lines : blocks) {
    for (const std::string& url : urls) {
      for (const auto& cookies : cookieTexts) {
        std::string block;
        for (const std::string& line : lines) block += line + "\r\n";
        SCOPED_TRACE(url + " block " + block + " cookies " + cookies.value_or("(absent)"));
        RecordingInternet internet;
        // A copy, because webRequestOn rewrites the text it is given; webGetRequest below must see
        // the cookies as they were before.
        std::string cookieText = cookies.value_or("");
        webRequestOn(internet, url, 0, {}, cookies ? &cookieText : nullptr, nullptr, &block);
        ASSERT_EQ(internet.sends.size(), 1u);
        const std::uint32_t flags = internet.openRequests[0].flags;

        // The request is built from the separate lines and compared with what the recorded call
        // sent, so the two ways of composing a GET can't drift apart unnoticed.
        const HttpRequest request = webGetRequest(url, lines, cookies ? &*cookies : nullptr);
        EXPECT_EQ(request.verb, "GET");
        EXPECT_EQ(request.agent, internet.opens[0].agent);
        EXPECT_EQ(sentLines(internet.sends[0].headers), request.headerLines);
        EXPECT_EQ(request.useCookieStore, (flags & kFlagNoCookies) == 0);
        EXPECT_EQ(request.followRedirects, (flags & kFlagNoAutoRedirect) == 0);
        EXPECT_EQ(request.redirectsMayChangeScheme, (flags & kFlagIgnoreRedirectToHttps) != 0);
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.access, InternetAccess::Direct);
      }
    }
  }
}

// ---- the request with a verb ----------------------------------------------------------------------

TEST(WebRequestVerbCalls, LoginPostSendsDefaultAgentLongAcceptAndContentLength) {
  // The default agent comes from the settings in force rather than from an argument, so a known
  // one has to be installed before the call.
  Settings settings = readSettings();
  settings.defaultVerbUserAgent = "Verb/Agent 1.0";
  useSettings(settings);
  RecordingInternet internet;
  internet.responseHeaders =
      "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; path=/; HttpOnly\r\nSet-Cookie: bare\r\n\r\n";
  const std::string url = "http://127.0.0.1/admin/baobiaoapi/cxlogin";
  VerbRequest request{.url = url, .verb = "post", .postBytes = "username=u&password=p"};
  Bytes body = webRequestVerbOn(internet, request);

  EXPECT_EQ(body, "body");
  // Here the headers are queried before the body is read, the reverse of webRequestOn. The cookies
  // go to the store after the three handles are closed.
  std::vector<std::string> expectedCalls = {
      "open",     "connect",  "openRequest", "sendRequest", "queryRawHeaders", "readFile",
      "readFile", "close:33", "close:22",    "close:11",    "setCookie",       "setCookie"};
  EXPECT_EQ(internet.calls, expectedCalls);
  // The request is also an output: the verb comes back in capitals, and the agent, headers and
  // cookies hold what was used or received.
  EXPECT_EQ(request.verb, "POST");
  EXPECT_EQ(request.userAgent, "Verb/Agent 1.0");
  EXPECT_EQ(internet.opens[0].agent, "Verb/Agent 1.0");
  EXPECT_EQ(internet.connects[0].port, 80);
  EXPECT_EQ(internet.openRequests[0].flags, 0x80004010u);
  EXPECT_EQ(internet.openRequests[0].objectName, "/admin/baobiaoapi/cxlogin");
  // Content-Length is the size of the post bytes: 10 for username=u, 1 for the ampersand and 10
  // for password=p make 21.
  const std::string expected =
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n"
      "Referer: " +
      url +
      "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 21\r\n";
  EXPECT_EQ(internet.sends[0].headers, expected);
  EXPECT_EQ(request.headers, expected);
  EXPECT_EQ(internet.sends[0].body, "username=u&password=p");
  EXPECT_EQ(internet.queryLengths, std::vector<std::size_t>{3062});
  EXPECT_EQ(internet.readSizes, std::vector<std::size_t>(2, 512));
  ASSERT_EQ(internet.cookies.size(), 2u);
  // The store gets the scheme and host without the path. The text is split at its first equals
  // sign, so the attributes stay in the data; a cookie without that sign has an empty name.
  EXPECT_EQ(internet.cookies[0].url, "http://127.0.0.1");
  EXPECT_EQ(internet.cookies[0].name, "sid");
  EXPECT_EQ(internet.cookies[0].data, "abc; path=/; HttpOnly");
  EXPECT_EQ(internet.cookies[1].name, "");
  EXPECT_EQ(internet.cookies[1].data, "bare");
  EXPECT_EQ(request.cookies, "sid=abc;bare;");
  // Puts the settings back as read, so that later tests don't meet the agent set above.
  useSettings(readSettings());
}

TEST(WebRequestVerbCalls, CookiesGoInTheirOwnLineAndSwitchTheStoreOff) {
  RecordingInternet internet;
  internet.responseHeaders = "HTTP/1.1 200 OK\r\n\r\n";
  VerbRequest request{
      .url = "https://h/", .headers = "accept: text/html\r\n", .postBytes = "ignored", .cookies = "k=v"};
  webRequestVerbOn(internet, request);
  // The Cookie line is added by a call of its own and so is absent from the block passed to the
  // send, unlike in webRequestOn.
  EXPECT_EQ(internet.addedHeaders, std::vector<std::string>{"Cookie: k=v\r\n"});
  EXPECT_EQ(internet.openRequests[0].flags, 0x80888010u);
  EXPECT_EQ(internet.openRequests[0].verb, "GET");
  EXPECT_EQ(internet.sends[0].body, "");
  // The caller's accept line takes the place of the long default. As the verb defaults to GET, the
  // post bytes are ignored and no Content lines appear.
  EXPECT_EQ(internet.sends[0].headers,
            "accept: text/html\r\nReferer: https://h/\r\nAccept-Language: zh-cn\r\n");
  EXPECT_EQ(request.cookies, "");  // the response set none
}

TEST(WebRequestVerbCalls, StoreOffCredentialsRedirectsAndVerbs) {
  RecordingInternet internet;
  internet.responseHeaders = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n";
  // A blank password is passed on as absent, while the user name is still sent. The data given
  // with a PUT doesn't go out as a body.
  VerbRequest request{.url = "http://h:8080/x",
                      .verb = "put",
                      .userName = "u",
                      .password = " ",
                      .postBytes = "data",
                      .storeCookies = false,
                      .followRedirects = false};
  webRequestVerbOn(internet, request);
  EXPECT_EQ(internet.connects[0].port, 8080);
  EXPECT_EQ(internet.connects[0].userName, "u");
  EXPECT_FALSE(internet.connects[0].password);
  EXPECT_EQ(internet.openRequests[0].verb, "PUT");
  // Relative to the 0x80004010 of the login post, 0x00200000 is added for the redirects and
  // 0x00080000 for the cookie store.
  EXPECT_EQ(internet.openRequests[0].flags, 0x80284010u);
  EXPECT_EQ(internet.sends[0].body, "");
  EXPECT_TRUE(internet.cookies.empty());
  // Keeping cookies out of the store doesn't hide them from the caller.
  EXPECT_EQ(request.cookies, "a=1;");

  RecordingInternet emptyPost;
  VerbRequest post{.url = "http://h/", .verb = "POST"};
  webRequestVerbOn(emptyPost, post);
  EXPECT_EQ(post.headers.find("Content-"), std::string::npos);
}

TEST(WebRequestVerbCalls, TheResponseTellsNoAnswerFromAnEmptyOne) {
  RecordingInternet answered;
  answered.responseHeaders = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
  answered.responseBody = "";
  VerbRequest request{.url = "http://h/login", .verb = "POST", .postBytes = "a=1"};
  HttpResponse response = webRequestVerbResponseOn(answered, request);
  // A 500 with an empty body is still an answer; callers tell the two situations apart by this and
  // not by the body.
  EXPECT_TRUE(response.answered());
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.error, TransferError::None);
  EXPECT_EQ(response.body, "");
  // The response is taken while the request handle is still open, before the closes. The empty
  // body needs a single read.
  const std::vector<std::string> calls = {
      "open",     "connect",      "openRequest", "sendRequest", "queryRawHeaders",
      "readFile", "takeResponse", "close:33",    "close:22",    "close:11"};
  EXPECT_EQ(answered.calls, calls);

  RecordingInternet withBody;
  // The call writes into its request, so the next call starts from a fresh one.
  VerbRequest again{.url = "http://h/login", .verb = "POST", .postBytes = "a=1"};
  response = webRequestVerbResponseOn(withBody, again);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "body");

  RecordingInternet refused;
  refused.failSend = true;
  refused.sendError = TransferError::Refused;
  VerbRequest third{.url = "http://h/login", .verb = "POST", .postBytes = "a=1"};
  response = webRequestVerbResponseOn(refused, third);
  EXPECT_FALSE(response.answered());
  EXPECT_EQ(response.error, TransferError::Refused);
  EXPECT_EQ(response.body, "");

  RecordingInternet unopened;
  unopened.failOpen = true;
  VerbRequest fourth{.url = "http://h/login"};
  response = webRequestVerbResponseOn(unopened, fourth);
  EXPECT_FALSE(response.answered());
  // With no session there is no send error to report, so the general one is returned.
  EXPECT_EQ(response.error, TransferError::Other);
}

TEST(WebRequestVerbCalls, FailedSendKeepsSpacesAndEmptiesCookies) {
  RecordingInternet internet;
  internet.failSend = true;
  VerbRequest request{.url = "http://h/", .cookies = "a=1"};
  EXPECT_EQ(webRequestVerbOn(internet, request), "");
  EXPECT_EQ(request.responseHeaders, std::string(3062, ' '));
  // The caller's a=1 is gone after a failed send, whereas webRequestOn would have kept it.
  EXPECT_EQ(request.cookies, "");
}

}  // namespace
}  // namespace zv
