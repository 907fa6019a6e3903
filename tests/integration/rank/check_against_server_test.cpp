// The search-result check against a local HTTPS server that answers fixed pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/direct_check.h"
#include "app/rank_panel.h"
#include "http/web_request.h"
#include "platform/settings.h"
#include "rank/check.h"
#include "results/result_rows.h"
#include "support/memory_controls.h"
#include "support/recording_http_server.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using test::BodyEncoding;
using test::RecordingHttpServer;
using test::ScriptedResponse;

// Wraps each block's text between the opening marker "result c-container" and the closing
// "</a></div>", so a block's position is its place in the vector counted from 1: pcPage({"a",
// hit}) puts hit at 2. Blocks must be UTF-8, since the page is sent as it stands.
std::string pcPage(const std::vector<std::string>& blocks) {
  std::string page = "<html><body>";
  for (const auto& block : blocks) page += "<div>result c-container" + block + "</a></div>\n";
  return page + "</body></html>";
}

// The mobile counterpart of pcPage, with a c-title heading around each block. The two markups
// differ, so a page built for one engine must not be scripted for the other.
std::string mobilePage(const std::vector<std::string>& blocks) {
  std::string page = "<html><body>";
  for (const auto& block : blocks) page += "<h3 class=\"c-title c-gap\">" + block + "</h3>\n";
  return page + "</body></html>";
}

// Each test gets a server, a set of controls and a state of its own, with one keyword in the list,
// which the check addresses as index 1. The settings are not held by the fixture, so SetUp points
// them at the server and TearDown puts them back.
class CheckAgainstServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings custom = readSettings();
    custom.pcSearchHost = server.hostAndPort();
    // The tests expect mobile searches at the server as well, which is named only in pcSearchHost.
    // A check that turned to mobileSearchHost would leave the mobile requests unanswered and show
    // up here.
    custom.mobileSearchHost = "unused.example";
    custom.caFile = RecordingHttpServer::caFile();
    useSettings(custom);
    controls.loadWindow(WindowId::Rank, false);
    state.keywordList.append(gbk("北京 seo"));
  }
  // Reads the settings afresh, so that tests run later in the same process do not keep the address
  // of a server that is gone.
  void TearDown() override { useSettings(readSettings()); }

  // Checks keyword 1 on `engine` and gives back the positions of the row it made ("" for none).
  std::string checkOnce(EngineKind engine) {
    const ResultRows& rows = state.run(engine).results;
    const int rowsBefore = rows.rowCount();
    // The caller counts the worker in and checkKeyword counts it out. Without this step the
    // counter would not come back to 0 after the check.
    state.run(engine).activeWorkers.fetch_add(1);
    checkKeyword(controls, state, engine, 1);
    EXPECT_EQ(state.run(engine).activeWorkers, 0);
    const int rowsAfter = rows.rowCount();
    // A keyword that is not ranked and a check that failed both end here with "". Tests that must
    // tell the two apart call attemptCheck and look at its outcome.
    if (rowsAfter == rowsBefore) return "";
    EXPECT_EQ(rowsAfter, rowsBefore + 1);
    EXPECT_EQ(rows.cellText(rowsBefore, 0), gbk("北京 seo"));
    EXPECT_EQ(rows.cellText(rowsBefore, 2), gbk("查看详情"));
    // Compares with the total number of rows, not with 1, because a test may check the same engine
    // several times on one state and the rows add up.
    EXPECT_EQ(state.run(engine).detectedCount, rowsAfter);
    return rows.cellText(rowsBefore, 1);
  }

  RecordingHttpServer server;
  MemoryControls controls;
  AppState state;
};

TEST_F(CheckAgainstServerTest, FindsTheCompanysBlocksOnFixedPages) {
  const std::string company = gbk("某某科技");
  // The page is served in UTF-8 while the state keeps the company name in GBK, so a hit also shows
  // that the check brings both to one encoding before it compares them.
  const std::string hit = gbkToUtf8(gbk("某某科技 官网"));
  struct Case {
    const char* name;
    EngineKind engine;
    std::string page;  // UTF-8, as the site sends it
    BodyEncoding encoding;
    std::string companyName;
    std::string positions;
  };
  // The cases fix how positions are counted. Block markers match in either letter case, so the
  // upper-case block in front counts as 1 and the hit becomes 2. The company name must match in
  // its exact case: "Acme" does not find "ACME". A block of nothing but spaces takes no number, so
  // in "a", spaces, hit the hit is 2 and not 3. An empty company name matches every block.
  const Case cases[] = {
      {"blocks 1 and 3 of 5", EngineKind::Pc, pcPage({hit, "b", hit, "d", "e"}), BodyEncoding::Identity,
       company, "1,3"},
      {"only block 2", EngineKind::Pc, pcPage({"a", hit, "c"}), BodyEncoding::Identity, company, "2"},
      {"company in other letter case", EngineKind::Pc, pcPage({"ACME", "b"}), BodyEncoding::Identity, "Acme",
       ""},
      {"markers in upper case", EngineKind::Pc, "<DIV CLASS=\"RESULT C-CONTAINER\"><A>x</A>" + pcPage({hit}),
       BodyEncoding::Identity, company, "2"},
      {"a block of spaces", EngineKind::Pc, pcPage({"a", "    ", hit}), BodyEncoding::Identity, company, "2"},
      {"empty company name", EngineKind::Pc, pcPage({"a", "b", "c"}), BodyEncoding::Identity, "", "1,2,3"},
      {"mobile plain", EngineKind::Mobile, mobilePage({hit, "b"}), BodyEncoding::Identity, company, "1"},
      {"mobile gzip", EngineKind::Mobile, mobilePage({"a", hit, hit}), BodyEncoding::Gzip, company, "2,3"},
      {"mobile br", EngineKind::Mobile, mobilePage({"a", "b", hit}), BodyEncoding::Brotli, company, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.companyName = c.companyName;
    ScriptedResponse response = ScriptedResponse::text(c.page);
    response.encoding = c.encoding;
    // Answers are scripted by path without the query, so "/s" serves a request for "/s?wd=...".
    // Scripting a path again replaces its earlier answer, which lets each case reuse the same
    // server.
    server.answer(c.engine == EngineKind::Pc ? "/s" : "/from=844b/s", response);
    EXPECT_EQ(checkOnce(c.engine), c.positions);
  }
}

TEST_F(CheckAgainstServerTest, SendsEachEnginesRequest) {
  server.answer("/s", ScriptedResponse::text(pcPage({"a"})));
  server.answer("/from=844b/s", ScriptedResponse::text(mobilePage({"a"})));
  checkOnce(EngineKind::Pc);
  checkOnce(EngineKind::Mobile);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);

  EXPECT_EQ(requests[0].method, "GET");
  // The keyword is held in GBK but goes into the address as percent-encoded UTF-8, three bytes for
  // each Chinese character, and the space becomes %20, not a plus sign.
  EXPECT_EQ(requests[0].target, "/s?wd=%E5%8C%97%E4%BA%AC%20seo");
  EXPECT_EQ(requests[0].headerCount("Cookie"), 0);

  EXPECT_EQ(requests[1].target, "/from=844b/s?word=%E5%8C%97%E4%BA%AC%20seo&ms=1");
  EXPECT_EQ(requests[1].header("Cookie"), "a=1");
  EXPECT_EQ(requests[1].header("Accept-Encoding"), "gzip, deflate, sdch, br");
  EXPECT_NE(requests[1].header("User-Agent").find("iPhone OS 3_0"), std::string::npos);
}

TEST_F(CheckAgainstServerTest, AFailedRequestAddsNoRow) {
  server.answer("/s", ScriptedResponse::text("error page", 500));
  EXPECT_EQ(checkOnce(EngineKind::Pc), "");
  // Stopping comes last, since the server answers nothing afterwards: the first check fails on
  // status 500, the second on the connection itself.
  server.stop();
  EXPECT_EQ(checkOnce(EngineKind::Pc), "");
  EXPECT_EQ(state.pcRun.detectedCount, 0);
}

// The check's GET carries exactly the lines the search site has always seen, in their order.
TEST_F(CheckAgainstServerTest, SendsExactlyTheComposedRequest) {
  server.answer("/s", ScriptedResponse::text(pcPage({"a"})));
  server.answer("/from=844b/s", ScriptedResponse::text(mobilePage({"a"})));
  const std::string mobileAgent =
      "Mozilla/5.0 (iPhone; U; CPU iPhone OS 3_0 like Mac OS X; en-us) AppleWebKit/528.18 (KHTML, like "
      "Gecko) "
      "Version/4.0 Mobile/7A341 Safari/528.16";
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    SCOPED_TRACE(engine == EngineKind::Pc ? "PC" : "mobile");
    const SearchPageRequest request = searchPageRequest(engine, gbk("北京 seo"));
    const HttpResponse response = fetchSearchPage(request);
    EXPECT_EQ(response.status, 200);
    const test::RecordedRequest sent = server.lastRequest();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, request.url.substr(request.url.find('/', 8)));
    EXPECT_EQ(sent.version, "HTTP/1.1");
    EXPECT_EQ(sent.body, "");
    // The whole list is compared, so an added, missing or reordered line fails the test. The PC
    // request has neither Accept-Encoding nor Cookie, and both engines name the page's own address
    // as Referer.
    const test::HeaderLines expected =
        engine == EngineKind::Pc
            ? test::HeaderLines{{"Host", server.hostAndPort()},
                                {"User-Agent", "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
                                {"Accept", "*/*"},
                                {"Referer", request.url},
                                {"Accept-Language", "zh-cn"},
                                {"Content-Type", "application/x-www-form-urlencoded"}}
            : test::HeaderLines{{"Host", server.hostAndPort()},
                                {"User-Agent", mobileAgent},
                                {"Accept", "*/*"},
                                {"Accept-Encoding", "gzip, deflate, sdch, br"},
                                {"Referer", request.url},
                                {"Accept-Language", "zh-cn"},
                                {"Content-Type", "application/x-www-form-urlencoded"},
                                {"Cookie", "a=1"}};
    EXPECT_EQ(sent.headers, expected);
  }
}

TEST_F(CheckAgainstServerTest, ACompressedPageBehindALongHeadIsDecoded) {
  state.companyName = gbk("某某科技");
  ScriptedResponse response = ScriptedResponse::text(mobilePage({"a", gbkToUtf8(gbk("某某科技"))}));
  response.encoding = BodyEncoding::Gzip;
  // Moves the start of the gzip data more than 6000 bytes into the response, so decoding has to
  // begin exactly where the head ends.
  response.headers.emplace_back("X-Filler", std::string(6000, 'f'));
  server.answer("/from=844b/s", response);
  EXPECT_EQ(checkOnce(EngineKind::Mobile), "2");
}

TEST_F(CheckAgainstServerTest, APageOverItsOwnLimitAddsNoRow) {
  state.companyName = gbk("某某科技");
  const std::string hit = gbkToUtf8(gbk("某某科技"));
  std::string page = pcPage({hit});
  // Fills the page with spaces to exactly kMaxSearchPageBytes. They come after the closing html
  // tag, outside the blocks, so the position stays 1. The subtraction is unsigned and needs a page
  // that is still below the limit.
  page += std::string(kMaxSearchPageBytes - page.size(), ' ');
  server.answer("/s", ScriptedResponse::text(page));
  EXPECT_EQ(checkOnce(EngineKind::Pc), "1");  // exactly at the limit
  server.answer("/s", ScriptedResponse::text(page + " "));
  EXPECT_EQ(checkOnce(EngineKind::Pc), "");
  EXPECT_EQ(fetchSearchPage(searchPageRequest(EngineKind::Pc, "x")).error, TransferError::TooLarge);
  // The limit of the other requests stays.
  EXPECT_EQ(systemInternet().perform(webGetRequest(server.url("/s"), {}, nullptr)).body.size(),
            page.size() + 1);
}

// The page's own redirects are followed by the check, relative addresses read against the page's: five of
// them, the most it follows.
TEST_F(CheckAgainstServerTest, FollowsRedirectsItselfUpToFive) {
  state.companyName = gbk("某某科技");
  // The chain takes a different form of address and status at each hop. "hop1" read against /s
  // gives /hop1, "c" against /a/b?x=1 gives /a/c without the old query, "?y=2" keeps the path
  // /a/c, and the last address is absolute, with a fragment that must not be sent.
  server.answer("/s", ScriptedResponse::redirect("hop1"));
  server.answer("/hop1", ScriptedResponse::redirect("/a/b?x=1", 301));
  server.answer("/a/b", ScriptedResponse::redirect("c", 307));
  // Two hops share the path /a/c, so the answer depends on the full target: without a query it
  // leads to ?y=2, with it to /final.
  server.answer("/a/c", [&](const test::RecordedRequest& request) {
    return request.target == "/a/c" ? ScriptedResponse::redirect("?y=2", 303)
                                    : ScriptedResponse::redirect(server.url("/final#top"), 308);
  });
  server.answer("/final", ScriptedResponse::text(pcPage({"a", gbkToUtf8(gbk("某某科技"))})));
  const CheckAttemptResult result = attemptCheck(state, EngineKind::Pc, 1);
  EXPECT_EQ(result.outcome, CheckOutcome::ranked);
  EXPECT_EQ(positionsText(result.positions), "2");
  EXPECT_EQ(result.httpStatus, 200);
  std::vector<std::string> targets;
  for (const auto& request : server.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/s?wd=%E5%8C%97%E4%BA%AC%20seo", "/hop1", "/a/b?x=1", "/a/c",
                                               "/a/c?y=2", "/final"}));
  // Every hop asks as the first request did.
  const auto requests = server.requests();
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].headerNames(), requests[0].headerNames());
    EXPECT_EQ(requests[i].header("Referer"), requests[0].header("Referer"));
  }

  // One redirect more is a chain the check gives up on, as it gives up on a loop.
  server.clearRequests();
  // /final was reached by the fifth redirect, so its own redirect is the sixth. It is received but
  // not followed, which is why the result carries its status 302 and the server sees six requests:
  // the first and five hops.
  server.answer("/final", ScriptedResponse::redirect("/final"));
  const CheckAttemptResult tooLong = attemptCheck(state, EngineKind::Pc, 1);
  EXPECT_EQ(tooLong.outcome, CheckOutcome::failed);
  EXPECT_EQ(tooLong.reason, gbk("重定向次数过多"));
  EXPECT_EQ(tooLong.httpStatus, 302);
  EXPECT_EQ(server.requestCount(), 1u + kMaxSearchPageRedirects);
}

TEST_F(CheckAgainstServerTest, ARedirectToVerificationIsBlockedAndNotFollowed) {
  // Another host, a bare path and an absolute address on this server: the check has to recognise
  // verification from the Location alone. A request count of 1 shows that it did not ask for the
  // target first.
  for (const std::string& location :
       {std::string("https://wappass.baidu.com/static/captcha/tuxing.html?&ak=1&backurl=https%3A%2F%2Fx%2Fs"),
        std::string("/static/captcha/tuxing.html"), server.url("/verify?from=s")}) {
    SCOPED_TRACE(location);
    server.clearRequests();
    server.answer("/s", ScriptedResponse::redirect(location));
    const CheckAttemptResult result = attemptCheck(state, EngineKind::Pc, 1);
    EXPECT_EQ(result.outcome, CheckOutcome::blocked);
    EXPECT_EQ(result.reason, gbk("安全验证"));
    EXPECT_EQ(result.httpStatus, 302);
    EXPECT_EQ(server.requestCount(), 1u);
  }
}

TEST_F(CheckAgainstServerTest, RedirectsKeepTheSchemeAndTheCookiesTheirOrigin) {
  RecordingHttpServer other;
  RecordingHttpServer plain(RecordingHttpServer::Transport::Http);
  state.companyName = gbk("某某科技");
  // The first hop stays on the page's origin and keeps the cookie; the second goes to another
  // port, which is another origin, and must lose it while the redirect is still followed.
  server.answer("/from=844b/s", ScriptedResponse::redirect("/m1"));
  server.answer("/m1", ScriptedResponse::redirect(other.url("/m2")));
  other.answer("/m2", ScriptedResponse::text(mobilePage({gbkToUtf8(gbk("某某科技"))})));
  const CheckAttemptResult result = attemptCheck(state, EngineKind::Mobile, 1);
  EXPECT_EQ(result.outcome, CheckOutcome::ranked);
  EXPECT_EQ(server.lastRequest().target, "/m1");
  EXPECT_EQ(server.lastRequest().header("Cookie"), "a=1");
  EXPECT_EQ(other.lastRequest().target, "/m2");
  EXPECT_EQ(other.lastRequest().headerCount("Cookie"), 0) << "another port does not get the page's cookie";

  // An HTTPS page is never followed to plain HTTP.
  server.answer("/s", ScriptedResponse::redirect(plain.url("/s")));
  const CheckAttemptResult downgraded = attemptCheck(state, EngineKind::Pc, 1);
  EXPECT_EQ(downgraded.outcome, CheckOutcome::failed);
  EXPECT_EQ(downgraded.reason, gbk("应答格式错误"));
  // The outcome alone would not show whether the plain server had been contacted, so its request
  // count is checked too.
  EXPECT_EQ(plain.requestCount(), 0u);
}

// A verification page far over the limit of a results page is not read whole: the check fails as too
// large, and the run goes on.
TEST_F(CheckAgainstServerTest, AVerificationPageOfTwentyMegabytesFails) {
  std::string page = "<html><head><title>" + gbkToUtf8(gbk("百度安全验证")) + "</title></head><body><!--";
  // Fills the page up to 20 MiB before the closing tags are added. The verification title stands
  // at the very start, yet the expected outcome is failed and not blocked: the size limit decides
  // before the content is judged.
  page += std::string((20u << 20) - page.size(), 'x') + "--></body></html>";
  for (BodyEncoding encoding : {BodyEncoding::Identity, BodyEncoding::Gzip}) {
    SCOPED_TRACE(encoding == BodyEncoding::Identity ? "identity" : "gzip");
    ScriptedResponse response = ScriptedResponse::text(page);
    response.encoding = encoding;
    server.answer("/s", response);
    const CheckAttemptResult result = attemptCheck(state, EngineKind::Pc, 1);
    EXPECT_EQ(result.outcome, CheckOutcome::failed);
    EXPECT_EQ(result.httpStatus, 200);
    // Sent as it is it stops at the limit; compressed, it stops decoding there.
    EXPECT_EQ(result.reason, gbk(encoding == BodyEncoding::Identity ? "内容超过大小限制" : "内容无法解码"));
  }
}

}  // namespace
}  // namespace zv
