/*
 * Checks the helpers that cut a piece out of a text and those that split a URL into host, port and
 * path. The cases are plain pairs of input and expected output with no shared state. A piece that
 * can't be found comes back as an empty string, while a missing port or path gets a default.
 */
#include "http/url_cookie_helpers.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(TextBetween, MarkersAndMissingPieces) {
  EXPECT_EQ(textBetween("a<b>c", "<", ">"), "b");
  EXPECT_EQ(textBetween("a<b>c", "[", ">"), "");
  // The end marker has to follow the start marker, so the earlier > doesn't count.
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
    // The port stays on the host when the URL spells it out: h:81 keeps it, a bare https host gets
    // no :443.
    EXPECT_EQ(urlHost(c.url, true), c.hostWithPort);
    EXPECT_EQ(urlPort(c.url), c.port);
    EXPECT_EQ(urlPath(c.url), c.path);
  }
}

}  // namespace
}  // namespace zv
