/*
 * Checks how a search result's raw markup is turned into an address, a title and a host.
 * decodeEntities and plainTextOf come first, since the addresses and titles expected further down
 * have their references decoded and their tags gone. One table of markup then serves two tests:
 * hitDetailsOf must give its address and title, and resultHostOf the host of that same address, so
 * the two cannot drift apart. The last test takes its markup from a whole page cut by
 * Utf8PageBlocks, where next has to find a block before lastMarkup is read.
 */
#include "rank/hit_details.h"

#include <gtest/gtest.h>

#include "rank/extract.h"
#include "rank/page_markup.h"

namespace zv {
namespace {

// The base for relative addresses: "/link?url=m" gains its scheme and host, while "//m.site.cn/p"
// has a host already and takes only the https.
constexpr std::string_view kPage = "https://www.baidu.com/s?wd=abc";

TEST(PageMarkup, DecodesTheReferencesAPageUses) {
  const struct {
    // A reference needs its semicolon, so "&amp" stays. Among the numeric ones, 0, the surrogate
    // D800, 110000 (one past the last code point) and a number too big for 32 bits stay too. In
    // "&&amp;" the bare ampersand must not swallow the reference after it.
    std::string_view written, decoded;
  } cases[] = {
      {"a&amp;b&lt;c&gt;&quot;&apos;", "a&b<c>\"'"},
      {"&#39;&#x4e2d;&#X4E2D;&#20013;", "'中中中"},
      {"&nbsp;", "\xC2\xA0"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      // Not references, or none that names a character: kept as written.
      {"& &amp &unknown; &#; &#xZZ; &#0; &#xD800; &#x110000; &#99999999999;",
       "& &amp &unknown; &#; &#xZZ; &#0; &#xD800; &#x110000; &#99999999999;"},
      {"tail&", "tail&"},
      {"&&amp;", "&&"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeEntities(c.written), c.decoded) << c.written;
}

TEST(PageMarkup, PlainTextDropsTagsDecodesAndCollapsesBlanks) {
  const struct {
    // Blanks include the no-break space and the ideographic space E3 80 80, and those at either
    // end go entirely. The literal is split before "c" because c is a hex digit and would
    // otherwise be read as part of the \x80 escape.
    std::string_view markup, plain;
  } cases[] = {
      {"<em>装修</em>_某某公司官网", "装修_某某公司官网"},
      {"  a \t\r\n b  ", "a b"},
      {"a&nbsp;&nbsp;b\xE3\x80\x80\xE3\x80\x80"
       "c",
       "a b c"},
      {"&lt;b&gt; is text", "<b> is text"},  // decoded after the tags are gone
      {"title <em>left open", "title left open"},
      {"cut <span class=\"x", "cut"},  // a tag never closed shows nothing
      {"<b></b>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plainTextOf(c.markup), c.plain) << c.markup;
}

struct HitCase {
  const char* name;
  std::string_view markup;
  // The absolute address expected, or empty when neither a mu nor a link gives a usable http
  // address.
  std::string_view url;
  std::string_view title;
};

// Markup as Utf8PageBlocks::lastMarkup gives it: from the end of the result before to the end of the title.
const HitCase kHitCases[] = {
    {"pc result with mu",
     "</a></h3><div class=\"c-row\"><a href=\"/link?url=prev\" class=\"c-showurl\">prev.com/</a></div></div>"
     "<div class=\"result c-container new-pmd\" id=\"2\" mu=\"https://www.example.com/a.html\"><h3 "
     "class=\"t\"><a href=\"/link?url=token\"><em>装修</em>_某某公司官网</a>",
     "https://www.example.com/a.html", "装修_某某公司官网"},
    {"mobile result with data-log",
     "</h3></a><div>abstract</div></div><div class=\"c-result result\" data-log=\"{&quot;mu&quot;:&quot;"
     "https://m.example.com/&quot;,&quot;order&quot;:3}\"><div class=\"c-result-content\"><a "
     "class=\"c-blocka\" href=\"/link?url=m\"><h3 class=\"c-title\"><span>某某公司 "
     "<em>装修</em>报价</span></h3>",
     "https://m.example.com/", "某某公司 装修报价"},
    {"pc result without either: the title's link, read against the page, not the result before",
     "</a></h3><a href=\"https://prev.com/\">prev.com/</a></div><div class=\"result c-container\"><h3><a "
     "href=\"/link?url=tok&amp;x=1\">Title</a>",
     "https://www.baidu.com/link?url=tok&x=1", "Title"},
    {"mobile result without either: the link around the title",
     "</h3></a><a href=\"/closed\">x</a><div class=\"c-result\"><a class=\"c-blocka\" href=\"//m.site.cn/p\">"
     "<h3 class=\"c-title\">T</h3>",
     "https://m.site.cn/p", "T"},
    {"mu with a script address falls back to the link",
     "<div class=\"result c-container\" mu=\"javascript:alert(1)\"><h3><a href=\"https://x.cn/\">T</a>",
     "https://x.cn/", "T"},
    {"relative mu is read against the page", "<div class=\"result c-container\" mu=\"/here?a=1\"><h3>T</h3>",
     "https://www.baidu.com/here?a=1", "T"},
    {"data-log that is not JSON falls back to the link",
     "<div class=\"c-result\" data-log=\"{mu:'x'\"><a href=\"https://y.cn/\"><h3 class=\"c-title\">T</h3>",
     "https://y.cn/", "T"},
    {"data-log with a mu that is no string", "<div data-log=\"{&quot;mu&quot;:3}\"><h3>T</h3>", "", "T"},
    {"nothing usable at all",
     "<div class=\"result c-container\" mu=\"ftp://x/\"><h3><a href=\"mailto:a@b\">T</a>", "", "T"},
    {"no title", "<div class=\"result c-container\" mu=\"https://z.cn/\"><a href=\"/l\">no heading</a>",
     "https://z.cn/", ""},
    {"an address with a control character is dropped",
     "<div mu=\"https://a.cn/\x01x\"><h3><a href=\"/l\">T</a>", "https://www.baidu.com/l", "T"},
};

TEST(HitDetails, TakesTheAddressAndTitleOfTheResult) {
  for (const HitCase& c : kHitCases) {
    // The link may lie inside the heading or around it, so both have to be found, while links
    // already closed before the result are passed over. For example, "/link?url=tok&amp;x=1" is
    // decoded, then joined to kPage's host.
    const HitDetails details = hitDetailsOf(c.markup, kPage);
    EXPECT_EQ(details.url, c.url) << c.name;
    EXPECT_EQ(details.title, c.title) << c.name;
  }
}

TEST(HitDetails, LongTitlesAreCutOnACharacterAndLongAddressesDropped) {
  // Nine bytes are added per turn, so the title ends at 10242 bytes, and all its characters are
  // three bytes long.
  std::string title;
  while (title.size() < 10 * 1024) title += "长标题";
  const std::string markup = "<div mu=\"https://a.cn/" + std::string(kMaxHitUrlBytes, 'x') +
                             "\"><h3><a href=\"https://b.cn/\">" + title + "</a>";
  const HitDetails details = hitDetailsOf(markup, kPage);
  EXPECT_EQ(details.url, "https://b.cn/") << "the over-long mu gives way to the link";
  ASSERT_LE(details.title.size(), kMaxHitTitleBytes);
  // Backing up to a character's start costs at most two bytes here, so a shorter title would mean
  // that too much was cut.
  EXPECT_GT(details.title.size(), kMaxHitTitleBytes - 3);
  EXPECT_EQ(details.title.size() % 3, 0u) << "cut inside a character";
  EXPECT_EQ(details.title, title.substr(0, details.title.size()));
}

// A block's host comes by the same rule as a hit's address, so every case above gives the host of its URL.
TEST(ResultHost, IsTheHostOfTheAddressTheHitRuleGives) {
  for (const HitCase& c : kHitCases) {
    // Where the table's address is empty, this also requires the same host as an empty address
    // gives.
    EXPECT_EQ(resultHostOf(c.markup, kPage), hostOfAddress(c.url)) << c.name;
  }
  // These hosts are written out, since the loop above takes its expected values from hostOfAddress
  // itself.
  const struct {
    const char* name;
    std::string_view markup;
    std::string_view host;
  } cases[] = {
      {"mu", "<div class=\"result c-container\" mu=\"https://www.a.cn/x\"><h3><a href=\"/l\">T</a>",
       "www.a.cn"},
      {"data-log", "<div data-log=\"{&quot;mu&quot;:&quot;http://m.b.cn/&quot;}\"><h3>T</h3>", "m.b.cn"},
      {"first link of the title", "<div class=\"result\"><h3><a href=\"https://c.cn/p\">T</a>", "c.cn"},
      {"relative: the page's host", "<div class=\"result\"><h3><a href=\"/link?url=1\">T</a>",
       "www.baidu.com"},
      {"javascript: only", "<div mu=\"javascript:void(0)\"><h3><a href=\"javascript:go()\">T</a>", ""},
      {"no address at all", "<div class=\"result\"><h3>T</h3>", ""},
      {"case, credentials and port dropped",
       "<div mu=\"https://User:pw@WWW.Example.COM:8443/Path\"><h3>T</h3>", "www.example.com"},
      {"an IPv6 address keeps its brackets", "<div mu=\"http://[::1]:8080/\"><h3>T</h3>", "[::1]"},
      {"references and blanks around are read first", "<div mu=\" https://A.cn/x?p=1&amp;q=2 \"><h3>T</h3>",
       "a.cn"},
      {"an address without a host gives way to the link",
       "<div mu=\"http:///x\"><h3><a href=\"https://c.cn/\">T</a>", "c.cn"},
  };
  for (const auto& c : cases) EXPECT_EQ(resultHostOf(c.markup, kPage), c.host) << c.name;
  // There is no page to read against here, so a relative address has no host.
  EXPECT_EQ(hostOfAddress("/relative"), "");
}

// The blocks' markup as the check cuts them: each result's own attributes, never its neighbour's.
TEST(HitDetails, EachBlockOfAPageHasItsOwnMarkup) {
  // The commented-out div holds both the start and the end mark but must not count as a block. The
  // "/show1" link and the stray heading fall into the second block's markup, ahead of its div, and
  // must not be taken for its own.
  const std::string page =
      "<html><a href=\"/nav\">nav</a>"
      "<div class=\"result c-container\" mu=\"https://one.cn/\"><h3><a href=\"/l1\">One</a></h3>"
      "<a href=\"/show1\">one.cn</a></div>"
      "<!--<div class=\"result c-container  </a>--><h3>a heading between results</h3>"
      "<div class=\"result c-container\"><h3><a href=\"/l2\">Two</a></h3></div>";
  Utf8PageBlocks blocks(page, "result c-container", "</a>");
  std::string block;
  ASSERT_TRUE(blocks.next(block));
  // lastMarkup belongs to the block next found last, so the details are read before moving on.
  HitDetails first = hitDetailsOf(blocks.lastMarkup(), kPage);
  EXPECT_EQ(first.url, "https://one.cn/");
  EXPECT_EQ(first.title, "One");
  ASSERT_TRUE(blocks.next(block));
  HitDetails second = hitDetailsOf(blocks.lastMarkup(), kPage);
  EXPECT_EQ(second.url, "https://www.baidu.com/l2");
  EXPECT_EQ(second.title, "Two");
  EXPECT_FALSE(blocks.next(block));
}

}  // namespace
}  // namespace zv
