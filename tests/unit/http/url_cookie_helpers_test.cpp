#include "http/url_cookie_helpers.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(TextBetween, MarkersAndMissingPieces) {
  EXPECT_EQ(textBetween("a<b>c", "<", ">"), "b");
  EXPECT_EQ(textBetween("a<b>c", "[", ">"), "");
  EXPECT_EQ(textBetween("a>b<c", "<", ">"), "");
  EXPECT_EQ(textBetween("a<>c", "<", ">"), "");
  EXPECT_EQ(textBetween("x=\"v\";", "=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5"),
            "v");  // #引号 stands for a quote
  EXPECT_EQ(textBetween("A<b>", "a<", ">", 1, true), "b");
  EXPECT_EQ(textBetween("A<b>", "a<", ">"), "");
}

TEST(ValueAfterColon, TrimmedTextAfterFirstColon) {
  EXPECT_EQ(valueAfterColon("User-Agent:  x: y  "), "x: y");
  EXPECT_EQ(valueAfterColon("none"), "");
}

TEST(UrlFamily, HostPortPath) {
  struct Case {
    std::string url, host, hostWithPort;
    int port;
    std::string path;
  };
  const Case cases[] = {
      {"https://WWW.Example.COM:8443/S?Q=%E4", "www.example.com", "www.example.com:8443", 8443, "/S?Q=%E4"},
      {"https://www.example.com", "www.example.com", "www.example.com", 443, "/"},
      {"http://h:81/a/b#f", "h", "h:81", 81, "/a/b#f"},
      {"HTTPS://h/x", "h", "h", 443, "/x"},
      {"Host.Example", "host.example", "host.example", 80, "/"},
      {"host:99", "host", "host:99", 99, "/"},
      {"h/p?q=1", "h", "h", 80, "/p?q=1"},
      {"http://tp/x", "tp", "tp", 80, "/x"},  // a host that also occurs inside the scheme
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(urlHost(c.url), c.host);
    EXPECT_EQ(urlHost(c.url, true), c.hostWithPort);
    EXPECT_EQ(urlPort(c.url), c.port);
    EXPECT_EQ(urlPath(c.url), c.path);
  }
}

TEST(VerbUrlFamily, HostPortPath) {
  EXPECT_EQ(verbUrlHost("https://WWW.Example.com:444/x"), "www.example.com");
  EXPECT_EQ(verbUrlHost("https://h:444/x", true), "h:444");
  EXPECT_EQ(verbUrlHost("https://a.com/r?u=http://b.com/p"), "b.com");  // "http://" is looked for first
  EXPECT_EQ(verbUrlHost("HTTP://h/x"), "http");                         // upper-case scheme not recognised
  EXPECT_EQ(verbUrlHost("http://h"), "h");
  EXPECT_EQ(verbUrlPort("http://h:8080/x"), 8080);
  EXPECT_EQ(verbUrlPort("http://h/x"), 80);
  EXPECT_EQ(verbUrlPort("http://h:99999999999/x"), 2147483647);
  EXPECT_EQ(verbUrlPath("http://h:8080/a?b=C"), "/a?b=C");
  EXPECT_EQ(verbUrlPath("http://h"), "/");
}

TEST(MergeCookies, ResponseReplacesRequestCookiesAndDeletedOnesGo) {
  struct Case {
    std::string cookies, response, merged, responseAfter;
  };
  const Case cases[] = {
      {"a=1", "a=2; b=3", "a=2; b=3", "a=2;b=3"},
      {"", "x = 1; y=deleted; x=1; z=2", "x=1; z=2", "x=1;y=deleted;x=1;z=2"},
      {"a = 1; b=2; c=deleted; a=1; b=9", "", "a=1; b=2", ""},
      {"a=1; s=2", "s=deleted", "a=1", "s=deleted"},
      {"a=1", "b=1; b=2", "b=1; b=2; a=1", "b=1;b=2"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookies + " | " + c.response);
    std::string cookies = c.cookies, response = c.response;
    EXPECT_EQ(mergeCookies(cookies, response), c.merged);
    EXPECT_EQ(cookies, c.merged);
    EXPECT_EQ(response, c.responseAfter);
  }
}

TEST(CookieLists, NamesMembershipAndDistinctJoins) {
  EXPECT_EQ(cookieName(" a =1=2"), "a");
  EXPECT_EQ(cookieName(" flag "), "flag");
  EXPECT_TRUE(hasCookieNamed({"x=1", " a=2"}, "a"));
  EXPECT_FALSE(hasCookieNamed({"x=1"}, "X"));
  EXPECT_EQ(joinDistinct("a; b; a; A; b", "; "), "a; b; A");
  EXPECT_EQ(joinDistinct("", "; "), "");
  EXPECT_EQ(indexOfText({"a", "b", "b"}, "b"), 2);
  EXPECT_EQ(indexOfText({"a"}, "A"), -1);
}

TEST(CookiePair, BeforeFirstSemicolonOrTrimmed) {
  EXPECT_EQ(cookiePair(" sid=1; path=/"), " sid=1");
  EXPECT_EQ(cookiePair("  sid=1  "), "sid=1");
}

}  // namespace
}  // namespace zv
