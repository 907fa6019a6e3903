// How a check's answer becomes its outcome: one row per rule, and the rows where two rules meet (a
// verification page with result-like markup, a page cut short that holds a hit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rank/check.h"
#include "rank/hit_details.h"
#include "support/text_codec.h"

namespace zv {
namespace {

const std::string kCompany = gbk("某某科技");
const std::string kCompanyUtf8 = "某某科技";

std::string pcPage(const std::vector<std::string>& blocks, const std::string& head = {}) {
  std::string page = "<html><head><title>装修_百度搜索</title>" + head + "</head><body>";
  for (const auto& block : blocks) page += "<div class=\"result c-container\"><a>" + block + "</a></div>";
  return page + "</body></html>";
}

std::string mobilePage(const std::vector<std::string>& blocks) {
  std::string page = "<html><head><title>装修 - 百度</title></head><body>";
  for (const auto& block : blocks) page += "<h3 class=\"c-title c-gap\">" + block + "</h3>";
  return page + "</body></html>";
}

// The site's verification page as it comes: its title, dialog and form, and in a script template a
// fragment that a plain block cutter takes for a result naming the company.
std::string verificationPage() {
  return "<!DOCTYPE html><html><head><title>百度安全验证</title></head><body>"
         "<div class=\"passMod_dialog-wrapper\"><div class=\"passMod_dialog-header\">百度安全验证</div>"
         "<form id=\"passMod_verify-form\" action=\"https://wappass.baidu.com/static/captcha/verify\" "
         "method=\"post\"><input type=\"hidden\" name=\"wd\" value=\"装修\"></form></div>"
         "<script type=\"text/template\"><div class=\"result c-container\"><h3 class=\"c-title t\"><a>" +
         kCompanyUtf8 + "</a></h3></div></script></body></html>";
}

HttpResponse answer(int status, const std::string& body, const std::string& headerLines = {},
                    TransferError error = TransferError::None) {
  HttpResponse response;
  if (status != 0)
    response.addHeaderLines("HTTP/1.1 " + std::to_string(status) + " X\r\n" + headerLines + "\r\n");
  response.body = body;
  response.error = error;
  return response;
}

TEST(ClassifyResponse, EveryAnswerEndsInOneOutcome) {
  using enum CheckOutcome;
  const std::string hit = kCompanyUtf8 + " 官网";
  struct Case {
    const char* name;
    EngineKind engine;
    HttpResponse response;
    CheckOutcome outcome;
    std::string positions;
    std::string reasonUtf8;
  };
  const Case cases[] = {
      // Understood pages.
      {"PC blocks 2 and 4 name the company", EngineKind::Pc, answer(200, pcPage({"a", hit, "c", hit})),
       ranked, "2,4", ""},
      {"PC blocks, none names it", EngineKind::Pc, answer(200, pcPage({"a", "b"})), not_ranked, "", ""},
      {"mobile markers", EngineKind::Mobile, answer(200, mobilePage({hit, "b", hit})), ranked, "1,3", ""},
      {"PC markers mean nothing on mobile", EngineKind::Mobile, answer(200, pcPage({hit})), unparsed, "",
       "页面无法识别"},
      {"the site found nothing", EngineKind::Pc,
       answer(200,
              "<html><body><div class=\"nors\"><p>抱歉，没有找到与“<em>装修</em>”相关的网页。</p></div>"
              "</body></html>"),
       not_ranked, "", ""},
      {"no blocks and no notice: a layout the check does not know", EngineKind::Pc,
       answer(200, "<html><body><div class=\"new-result\"><a>" + hit + "</a></div></body></html>"), unparsed,
       "", "页面无法识别"},
      {"an empty 200", EngineKind::Pc, answer(200, ""), unparsed, "", "页面无法识别"},
      // Refusals.
      {"the verification page, with a result-like fragment naming the company", EngineKind::Pc,
       answer(200, verificationPage()), blocked, "", "安全验证"},
      {"the same on mobile", EngineKind::Mobile, answer(200, verificationPage()), blocked, "", "安全验证"},
      {"its title alone", EngineKind::Pc,
       answer(200,
              "<html><head><TITLE> 百度安全验证 </TITLE></head><body>" + pcPage({hit}) + "</body></html>"),
       blocked, "", "安全验证"},
      {"its dialog alone", EngineKind::Pc, answer(200, pcPage({hit}, "<div class='x passMod_dialog'></div>")),
       blocked, "", "安全验证"},
      {"a form posting to a verify address alone", EngineKind::Pc,
       answer(200, pcPage({hit}, "<FORM method=post action=/static/verify?x=1></FORM>")), blocked, "",
       "安全验证"},
      {"HTTP 403", EngineKind::Pc, answer(403, pcPage({hit})), blocked, "", "HTTP 403"},
      {"HTTP 429", EngineKind::Mobile, answer(429, ""), blocked, "", "HTTP 429"},
      {"302 to the captcha host", EngineKind::Pc,
       answer(302, "", "Location: https://wappass.baidu.com/static/captcha/tuxing.html?backurl=x\r\n"),
       blocked, "", "安全验证"},
      {"302 to a relative captcha path", EngineKind::Pc, answer(302, "", "Location: /static/captcha/x\r\n"),
       blocked, "", "安全验证"},
      // No usable answer.
      {"302 elsewhere, not followed", EngineKind::Pc, answer(302, "", "Location: /s?wd=2\r\n"), failed, "",
       "HTTP 302"},
      {"HTTP 500", EngineKind::Pc, answer(500, pcPage({hit})), failed, "", "HTTP 500"},
      {"HTTP 404", EngineKind::Pc, answer(404, ""), failed, "", "HTTP 404"},
      {"a 200 page cut short, a hit in what came", EngineKind::Pc,
       answer(200, pcPage({hit}), {}, TransferError::Truncated), failed, "", "内容不完整"},
      {"a body that does not decode", EngineKind::Pc,
       answer(200, pcPage({hit}), "Content-Encoding: gzip\r\n", TransferError::BadContentEncoding), failed,
       "", "内容无法解码"},
      {"over the size limit", EngineKind::Pc, answer(200, pcPage({hit}), {}, TransferError::TooLarge), failed,
       "", "内容超过大小限制"},
      {"too many redirects", EngineKind::Pc,
       answer(302, "", "Location: /s\r\n", TransferError::TooManyRedirects), failed, "", "重定向次数过多"},
      {"time-out before any answer", EngineKind::Pc, answer(0, "", {}, TransferError::TimedOut), failed, "",
       "连接超时"},
      {"refused", EngineKind::Pc, answer(0, "", {}, TransferError::Refused), failed, "", "连接被拒绝"},
      {"reset", EngineKind::Mobile, answer(0, "", {}, TransferError::Reset), failed, "", "连接中断"},
      {"TLS", EngineKind::Pc, answer(0, "", {}, TransferError::Tls), failed, "", "安全连接失败"},
      {"the proxy refused", EngineKind::Pc, answer(0, "", {}, TransferError::ProxyRefused), failed, "",
       "代理服务器拒绝连接"},
      {"no head and no error", EngineKind::Pc, answer(0, pcPage({hit})), failed, "", "请求失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckAttemptResult result = classifyResponse(c.engine, c.response, kCompany);
    EXPECT_EQ(outcomeName(result.outcome), outcomeName(c.outcome));
    EXPECT_EQ(positionsText(result.positions), c.positions);
    EXPECT_EQ(gbkToUtf8(result.reason), c.reasonUtf8);
    EXPECT_EQ(result.httpStatus, c.response.status);
  }
}

// What a keyword puts into the page never makes it a refusal: the title, the search box and the blocks echo
// it, and the words of the verification page may be part of what someone searches for.
TEST(ClassifyResponse, TheKeywordEchoedInAResultsPageIsNoRefusal) {
  const std::string keyword = "百度安全验证 passMod_x wappass.baidu.com/captcha";
  const std::string page = "<html><head><title>" + keyword + "_百度搜索</title></head><body>" +
                           "<form action=\"/s\"><input name=\"wd\" value=\"" + keyword + "\"></form>" +
                           "<script>bds.comm.query=\"" + keyword + "\";</script>" +
                           pcPage({"<em>百度安全验证</em>", kCompanyUtf8 + " passMod_x"}) + "</body></html>";
  const CheckAttemptResult result = classifyResponse(EngineKind::Pc, answer(200, page), kCompany);
  EXPECT_EQ(outcomeName(result.outcome), "ranked");
  EXPECT_EQ(positionsText(result.positions), "2");
}

// A ranked answer holds one hit for each position, with where the result leads and its title; whatever the
// block holds for them, the outcome stays what the positions make it.
TEST(ClassifyResponse, EachHitHoldsItsPlaceAddressAndTitle) {
  const std::string longTitle(10 * 1024, 'x');
  struct Case {
    const char* name;
    EngineKind engine;
    std::string page;
    std::vector<Hit> hits;
  };
  const Case cases[] = {
      {"pc: mu, then a block with a relative title link, around a block without the company",
       EngineKind::Pc,
       "<div class=\"result c-container\" mu=\"https://a.cn/x?p=1&amp;q=2\"><h3 class=\"t\"><a "
       "href=\"/link?url=1\">" +
           kCompanyUtf8 + " <em>官网</em></a></h3></div>" +
           "<div class=\"result c-container\"><h3><a href=\"/b\">其他</a></h3></div>" +
           "<div class=\"result c-container\"><h3 class=\"t\"><a href=\"/link?url=3\">" + kCompanyUtf8 +
           "</a></h3></div>",
       {{1, 1, 1, "https://a.cn/x?p=1&q=2", kCompanyUtf8 + " 官网"},
        {3, 1, 3, "https://search.test/link?url=3", kCompanyUtf8}}},
      {"mobile: data-log's mu",
       EngineKind::Mobile,
       "<div data-log=\"{&quot;mu&quot;:&quot;https://m.a.cn/&quot;}\"><h3 class=\"c-title\">" +
           kCompanyUtf8 + "</h3></div>",
       {{1, 1, 1, "https://m.a.cn/", kCompanyUtf8}}},
      {"bad input: a script mu, data-log that is no JSON, a title left open and 10 KB long",
       EngineKind::Pc,
       "<div class=\"result c-container\" mu=\"javascript:alert(1)\" data-log=\"{not json\"><h3 "
       "class=\"t\"><a>" +
           kCompanyUtf8 + "<em>" + longTitle + "</a>",
       {{1, 1, 1, "", kCompanyUtf8 + std::string(kMaxHitTitleBytes - kCompanyUtf8.size(), 'x')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckAttemptResult result = classifyResponse(c.engine, answer(200, "<html><body>" + c.page),
                                                       kCompany, "https://search.test/s?wd=1");
    EXPECT_EQ(outcomeName(result.outcome), "ranked");
    ASSERT_EQ(result.hits.size(), c.hits.size());
    for (std::size_t i = 0; i < c.hits.size(); ++i) {
      EXPECT_EQ(result.hits[i].position, result.positions.numbers()[i]);
      EXPECT_EQ(result.hits[i].position, c.hits[i].position);
      EXPECT_EQ(result.hits[i].page, c.hits[i].page);
      EXPECT_EQ(result.hits[i].pagePosition, c.hits[i].pagePosition);
      EXPECT_EQ(result.hits[i].url, c.hits[i].url);
      EXPECT_EQ(result.hits[i].title, c.hits[i].title);
    }
  }
  // Not ranked: no hits.
  EXPECT_TRUE(classifyResponse(EngineKind::Pc, answer(200, pcPage({"x"})), kCompany).hits.empty());
}

// On a later page the positions count on from the blocks of the pages before; the hit keeps its page and
// its place there. The page's blocks are told either way, for the page after it.
TEST(ClassifyResponse, ALaterPagesPositionsCountOnFromTheBlocksBefore) {
  const std::string page = pcPage({"a", "b", kCompanyUtf8, "d"});
  const CheckAttemptResult ranked =
      classifyResponse(EngineKind::Pc, answer(200, page), kCompany, "https://s.test/s?wd=1&pn=10", {2, 10});
  EXPECT_EQ(positionsText(ranked.positions), "13");
  ASSERT_EQ(ranked.hits.size(), 1u);
  EXPECT_EQ(ranked.hits[0].position, 13);
  EXPECT_EQ(ranked.hits[0].page, 2);
  EXPECT_EQ(ranked.hits[0].pagePosition, 3);
  EXPECT_EQ(ranked.blocks, 4);
  const CheckAttemptResult notRanked =
      classifyResponse(EngineKind::Pc, answer(200, pcPage({"a", "b"})), kCompany, {}, {3, 20});
  EXPECT_EQ(outcomeName(notRanked.outcome), "not_ranked");
  EXPECT_EQ(notRanked.blocks, 2);
}

// Every block of a read page tells its host, hit or not, in the order of the page; a page without blocks
// tells none.
TEST(ClassifyResponse, EveryBlockTellsItsHostInOrder) {
  const std::string blocks =
      "<div class=\"result c-container\" mu=\"https://A.cn/x\"><h3><a href=\"/l1\">" + kCompanyUtf8 +
      "</a></h3></div>"
      "<div class=\"result c-container\"><h3><a href=\"/l2\">other</a></h3></div>"
      "<div class=\"result c-container\" mu=\"javascript:;\"><h3><a>none</a></h3></div>"
      "<div class=\"result c-container\" mu=\"https://d.cn:81/\"><h3><a href=\"/l4\">" +
      kCompanyUtf8 + "</a></h3></div>";
  const CheckAttemptResult ranked = classifyResponse(EngineKind::Pc, answer(200, "<html><body>" + blocks),
                                                     kCompany, "https://search.test/s?wd=1&pn=10", {2, 10});
  EXPECT_EQ(positionsText(ranked.positions), "11,14");
  EXPECT_EQ(ranked.blockHosts, (std::vector<std::string>{"a.cn", "search.test", "", "d.cn"}));
  EXPECT_EQ(ranked.blocksBefore, 10);
  const CheckAttemptResult notRanked =
      classifyResponse(EngineKind::Pc, answer(200, pcPage({"<h3><a href=\"https://x.cn/\">x</a></h3>"})),
                       kCompany, "https://s.test/");
  EXPECT_EQ(outcomeName(notRanked.outcome), "not_ranked");
  EXPECT_EQ(notRanked.blockHosts, std::vector<std::string>{"x.cn"});
  EXPECT_TRUE(classifyResponse(EngineKind::Pc, answer(200, "抱歉，没有找到"), kCompany, "https://s.test/")
                  .blockHosts.empty());
}

TEST(IsVerificationAddress, WappassHostsAndVerifyOrCaptchaInHostOrPath) {
  const struct {
    const char* address;
    bool verification;
  } cases[] = {
      {"https://wappass.baidu.com/static/captcha/tuxing.html?&ak=1&backurl=https%3A%2F%2Fx%2Fs", true},
      {"https://WAPPASS.baidu.com/", true},
      {"//wappass.baidu.com/x", true},
      {"https://user:pw@wappass.baidu.com:443/", true},
      {"https://m.wappass.example/", true},
      {"/static/captcha/x", true},
      {"https://www.baidu.com/Verify/abc", true},
      {"http://captcha.example.com", true},
      {"https://www.baidu.com/s?wd=captcha+verify", false},  // the query carries the keyword
      {"https://www.baidu.com/s?wd=1#verify", false},
      {"https://notwappass.com/", false},
      {"https://www.baidu.com/s?wd=1", false},
      {"/s?wd=2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isVerificationAddress(c.address), c.verification) << c.address;
}

}  // namespace
}  // namespace zv
