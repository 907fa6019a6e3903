// One attempt at a keyword against the search stand-in, for every kind of answer it can be made to give:
// each ends in the outcome it stands for, and a page without faults in exactly the positions the stand-in
// says it holds.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/internet.h"
#include "platform/settings.h"
#include "rank/check.h"
#include "rank/extract.h"
#include "rank/hit_details.h"
#include "support/devserver_process.h"
#include "support/http_get.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr const char* kCompanyUtf8 = "杭州ABC网络科技有限公司";

class AttemptAgainstDevserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.companyName = gbk(kCompanyUtf8);
    for (int i = 0; i < 4; ++i) state.keywordList.append(gbk("北京网站优化") + " " + std::to_string(i));
  }
  void TearDown() override {
    setInternetLimits(InternetLimits());
    useSettings(readSettings());
  }

  std::unique_ptr<test::DevserverProcess> start(test::DevserverOptions options) {
    options.company = kCompanyUtf8;
    auto server = std::make_unique<test::DevserverProcess>(options);
    server->applyToSettings();
    return server;
  }

  // The attempt ended as an answer without faults would: ranked at /expected's positions, or not ranked.
  void expectAsTheSiteHolds(const test::DevserverProcess& server, const CheckAttemptResult& result,
                            EngineKind engine, std::int32_t index) {
    const std::string expected =
        server.expectedPositions(engine, std::string(state.keywordList.at(static_cast<std::size_t>(index))));
    EXPECT_EQ(outcomeName(result.outcome), expected.empty() ? "not_ranked" : "ranked");
    EXPECT_EQ(positionsText(result.positions), expected);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_TRUE(result.reason.empty()) << gbkToUtf8(result.reason);
    ranked += result.outcome == CheckOutcome::ranked ? 1 : 0;
  }

  AppState state;
  int ranked = 0;  // how many attempts found the company, so that a comparison never passes on empty pages
};

TEST_F(AttemptAgainstDevserverTest, EveryFaultKindEndsInItsOutcome) {
  struct Case {
    const char* faults;
    CheckOutcome outcome;
    const char* reasonUtf8;
    int status;
  };
  const Case cases[] = {
      {"verify=1", CheckOutcome::blocked, "安全验证", 200},
      {"redirect=1", CheckOutcome::blocked, "安全验证", 302},
      {"noresults=1", CheckOutcome::not_ranked, "", 200},
      {"layout=1", CheckOutcome::unparsed, "页面无法识别", 200},
      {"error500=1", CheckOutcome::failed, "HTTP 500", 500},
      {"reset=1", CheckOutcome::failed, "连接中断", 0},
      {"truncate=1", CheckOutcome::failed, "内容不完整", 200},
      {"stall=1", CheckOutcome::failed, "连接超时", 0},
  };
  InternetLimits limits;
  limits.stallTimeout = std::chrono::seconds(2);
  setInternetLimits(limits);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    const auto server = start({.faults = c.faults});
    for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
      SCOPED_TRACE(engine == EngineKind::Pc ? "PC" : "mobile");
      const CheckAttemptResult result = attemptCheck(state, engine, 1);
      EXPECT_EQ(outcomeName(result.outcome), outcomeName(c.outcome));
      EXPECT_EQ(gbkToUtf8(result.reason), c.reasonUtf8);
      EXPECT_EQ(result.httpStatus, c.status);
      EXPECT_TRUE(result.positions.empty());
    }
  }
}

// Faults that leave the blocks alone: bytes that are not UTF-8 outside them, a page of 5 MB.
TEST_F(AttemptAgainstDevserverTest, PagesWithoutFaultsOrWithHarmlessOnesAreRead) {
  for (const char* faults : {"", "badutf8=1", "huge=1"}) {
    SCOPED_TRACE(faults);
    const auto server = start({.faults = faults});
    for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
      for (std::int32_t index = 1; index <= 4; ++index) {
        expectAsTheSiteHolds(*server, attemptCheck(state, engine, index), engine, index);
      }
    }
  }
  EXPECT_GT(ranked, 0);
}

TEST_F(AttemptAgainstDevserverTest, OverTheRateLimitTheSiteAsksForVerification) {
  const auto server = start({.rateLimit = 1});
  expectAsTheSiteHolds(*server, attemptCheck(state, EngineKind::Pc, 1), EngineKind::Pc, 1);
  const CheckAttemptResult second = attemptCheck(state, EngineKind::Pc, 2);
  EXPECT_EQ(second.outcome, CheckOutcome::blocked);
  EXPECT_EQ(second.reason, gbk("安全验证"));
}

TEST_F(AttemptAgainstDevserverTest, AttemptsGoThroughTheProxyTheyAreGiven) {
  const auto server = start({.proxies = {{.faults = "proxydown=1"}, {}, {.faults = "verify=1"}}});
  const auto proxy = [&](int number) {
    return "http://" + server->proxyHosts()[static_cast<std::size_t>(number)];
  };

  const CheckAttemptResult down = attemptCheck(state, EngineKind::Pc, 1, proxy(0));
  EXPECT_EQ(down.outcome, CheckOutcome::failed);
  EXPECT_TRUE(down.reason == gbk("连接中断") || down.reason == gbk("连接被拒绝")) << gbkToUtf8(down.reason);
  EXPECT_EQ(down.httpStatus, 0);
  for (std::int32_t index = 1; index <= 4; ++index) {
    expectAsTheSiteHolds(*server, attemptCheck(state, EngineKind::Mobile, index, proxy(1)),
                         EngineKind::Mobile, index);
  }
  EXPECT_GT(ranked, 0);
  // The site has blocked the third proxy's address.
  EXPECT_EQ(attemptCheck(state, EngineKind::Pc, 1, proxy(2)).outcome, CheckOutcome::blocked);

  const nlohmann::json counts =
      nlohmann::json::parse(textUpToZero(test::httpGetBody("https://" + server->searchHost() + "/stats")));
  EXPECT_EQ(counts["proxies"][0]["dropped"], 1);
  EXPECT_EQ(counts["proxies"][1]["requests"], 4);
  EXPECT_EQ(counts["proxies"][2]["requests"], 1);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// The details of every hit, taken from the blocks as the check cuts them, are where the site's results lead
// and their titles as the site built them: a result with its own address (mu, data-log) and one with links
// only, on both engines.
TEST(HitDetailsAgainstDevserver, EachHitLeadsWhereTheSiteSaysWithItsTitle) {
  test::DevserverProcess server({.company = kCompanyUtf8});
  server.applyToSettings();
  const std::string company = gbk(kCompanyUtf8);
  int ownAddresses = 0, siteLinks = 0;
  for (EngineKind engine : kEngines) {
    for (int i = 0; i < 40; ++i) {
      const std::string keyword = gbk(i % 2 ? "青岛装修公司" : "a&b<c> 装饰") + std::to_string(i);
      SCOPED_TRACE(std::string(engineTraits(engine).name) + " " + gbkToUtf8(keyword));
      const SearchPageRequest request = searchPageRequest(engine, keyword);
      const HttpResponse page = fetchSearchPage(request);
      ASSERT_EQ(page.status, 200);
      Utf8PageBlocks blocks(page.body, engineTraits(engine).blockStart, engineTraits(engine).blockEnd);
      std::vector<test::DevserverProcess::ExpectedHit> found;
      std::string block;
      for (int position = 1; blocks.next(block); ++position) {
        if (findText(block, company, 1, true) == -1) continue;
        HitDetails details = hitDetailsOf(blocks.lastMarkup(), request.url);
        found.push_back({position, details.url, details.title});
      }
      const auto expected = server.expectedHits(engine, keyword);
      ASSERT_EQ(found.size(), expected.size());
      for (std::size_t h = 0; h < found.size(); ++h) {
        EXPECT_EQ(found[h].position, expected[h].position);
        EXPECT_EQ(found[h].url, expected[h].url);
        EXPECT_EQ(found[h].title, expected[h].title);
        (found[h].url.find("/link?url=") != std::string::npos ? siteLinks : ownAddresses) += 1;
      }
    }
  }
  EXPECT_GT(ownAddresses, 5);
  EXPECT_GT(siteLinks, 0) << "no result with links only was met: the sample says nothing of them";
  useSettings(readSettings());
}

}  // namespace
}  // namespace zv
