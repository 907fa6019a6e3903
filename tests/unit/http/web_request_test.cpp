// The requests as they are composed for the transport: lines, agent, address, body and the cookie store
// and redirect choices of each.
#include "http/web_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"

namespace zv {
namespace {

constexpr const char* kPcUrl = "https://www.Example.com/s?wd=%E5%A5%BD&pn=0";
constexpr const char* kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded";

using Lines = std::vector<std::string>;

TEST(WebGetRequest, PcCheckHasTheDefaultAgentAndFourLines) {
  const HttpRequest request = webGetRequest(kPcUrl, {}, nullptr);
  EXPECT_EQ(request.url, kPcUrl);  // as it is: the check's own address
  EXPECT_EQ(request.verb, "GET");
  EXPECT_EQ(request.agent, kDefaultAgent);
  EXPECT_EQ(request.headerLines,
            (Lines{"Accept: */*", std::string("Referer: ") + kPcUrl, "Accept-Language: zh-cn", kFormType}));
  EXPECT_EQ(request.body, "");
  EXPECT_TRUE(request.useCookieStore);
  EXPECT_TRUE(request.followRedirects);
  EXPECT_FALSE(request.redirectsMayChangeScheme);  // an HTTPS page stays on HTTPS
  EXPECT_TRUE(webGetRequest("http://h/", {}, nullptr).redirectsMayChangeScheme);
  EXPECT_TRUE(webGetRequest("HTTP://h/", {}, nullptr).redirectsMayChangeScheme);
}

// Each completion is looked for (exact case) in the caller's lines; the agent comes from a User-Agent line.
TEST(WebGetRequest, CallerLinesAgentAndCookies) {
  const std::string mobileAgent = "Mozilla/5.0 (iPhone) Mobile";
  const struct {
    const char* name;
    Lines lines;
    std::optional<std::string> cookies;
    std::string agent;
    Lines sent;
    bool store;
  } cases[] = {
      {"mobile",
       {"User-Agent:  " + mobileAgent + "  ", "Accept: */*", "Accept-Encoding: gzip, deflate, sdch, br"},
       "a=1",
       mobileAgent,
       {"User-Agent:  " + mobileAgent + "  ", "Accept: */*", "Accept-Encoding: gzip, deflate, sdch, br",
        std::string("Referer: ") + kPcUrl, "Accept-Language: zh-cn", kFormType, "Cookie: a=1"},
       false},
      {"own cookies that are empty still keep the store out",
       {"X-A: 1"},
       "",
       kDefaultAgent,
       {"X-A: 1", "Accept: */*", std::string("Referer: ") + kPcUrl, "Accept-Language: zh-cn", kFormType},
       false},
      {"a name inside a value counts, another letter case does not",
       {"X-C: Referer: in a value", "accept-language: en", "Content-Type: text/plain", "Accept: text/html"},
       std::nullopt,
       kDefaultAgent,
       {"X-C: Referer: in a value", "accept-language: en", "Content-Type: text/plain", "Accept: text/html",
        "Accept-Language: zh-cn"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpRequest request = webGetRequest(kPcUrl, c.lines, c.cookies ? &*c.cookies : nullptr);
    EXPECT_EQ(request.agent, c.agent);
    EXPECT_EQ(request.headerLines, c.sent);
    EXPECT_EQ(request.useCookieStore, c.store);
    EXPECT_TRUE(request.followRedirects);
  }
}

// The posts address their service with the host in lower case, the port explicit and the target safe for
// the request line; the Referer keeps the address as given.
TEST(WebPostRequest, UploadPostsTheTextWithTheLinesOfTheGet) {
  const std::string url = "http://127.0.0.1:18080/admin/baobiaoapi/add";
  const HttpRequest request = webPostRequest(url, "{\"a\":1}");
  EXPECT_EQ(request.url, url);
  EXPECT_EQ(request.verb, "POST");
  EXPECT_EQ(request.body, "{\"a\":1}");
  EXPECT_EQ(request.agent, kDefaultAgent);
  EXPECT_EQ(request.headerLines,
            (Lines{"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kFormType}));
  EXPECT_TRUE(request.useCookieStore);
  EXPECT_TRUE(request.followRedirects);
  EXPECT_TRUE(request.redirectsMayChangeScheme);

  const HttpRequest secure = webPostRequest("https://Report.Example/add it", "");
  EXPECT_EQ(secure.url, "https://report.example:443/add%20it");
  EXPECT_EQ(secure.headerLines[1], "Referer: https://Report.Example/add it");
  EXPECT_FALSE(secure.redirectsMayChangeScheme);
  EXPECT_EQ(webPostRequest("http://h", "").url, "http://h:80/");
}

TEST(FormPostRequest, LoginPostsWithTheVerbAgentAndTheLongAcceptLine) {
  Settings settings = readSettings();
  settings.defaultVerbUserAgent = "Verb/Agent 1.0";
  useSettings(settings);
  const std::string url = "http://127.0.0.1/admin/baobiaoapi/cxlogin";
  const HttpRequest request = formPostRequest(url, "username=u&password=p");
  EXPECT_EQ(request.url, "http://127.0.0.1:80/admin/baobiaoapi/cxlogin");
  EXPECT_EQ(request.verb, "POST");
  EXPECT_EQ(request.agent, "Verb/Agent 1.0");
  EXPECT_EQ(request.body, "username=u&password=p");
  EXPECT_EQ(
      request.headerLines,
      (Lines{"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
             "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*",
             "Referer: " + url, "Accept-Language: zh-cn", kFormType}));
  EXPECT_TRUE(request.useCookieStore);
  EXPECT_TRUE(request.followRedirects);
  EXPECT_TRUE(request.redirectsMayChangeScheme);
  // An HTTPS origin is reached at its own port; without a body there is no Content-Type.
  const HttpRequest secure = formPostRequest("https://H.example:8443/p", "");
  EXPECT_EQ(secure.url, "https://h.example:8443/p");
  EXPECT_EQ(secure.headerLines.size(), 3u);
  EXPECT_TRUE(secure.redirectsMayChangeScheme);  // a body never goes down to HTTP: the transport sees to it
  useSettings(readSettings());
}

}  // namespace
}  // namespace zv
