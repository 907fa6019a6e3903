#include "rank/check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/direct_check.h"
#include "app/rank_panel.h"
#include "platform/settings.h"
#include "rank/extract.h"
#include "results/result_rows.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

std::string pcPage(const std::vector<std::string>& blocks) {
  std::string page = "<html><body>";
  for (const auto& block : blocks) page += "<div>result c-container" + block + "</a></div>";
  return page + "</body></html>";
}

// An answer of the search site with `body` (UTF-8).
HttpResponse answer(Bytes body) {
  HttpResponse response;
  response.addHeaderLines("HTTP/1.1 200 OK\r\n\r\n");
  response.body = std::move(body);
  return response;
}

TEST(SearchPageRequest, PcAndMobileAskTheSameHostDifferently) {
  Settings custom = settings();
  custom.pcSearchHost = "pc.example:8443";
  custom.mobileSearchHost = "m.example";
  useSettings(custom);
  const std::string keyword = gbk("北京 seo");

  const SearchPageRequest pc = searchPageRequest(EngineKind::Pc, keyword);
  EXPECT_EQ(pc.url, "https://pc.example:8443/s?wd=%E5%8C%97%E4%BA%AC%20seo");
  EXPECT_FALSE(pc.sendCookies);
  EXPECT_TRUE(pc.headerLines.empty());

  const SearchPageRequest mobile = searchPageRequest(EngineKind::Mobile, keyword);
  EXPECT_EQ(mobile.url, "https://pc.example:8443/from=844b/s?word=%E5%8C%97%E4%BA%AC%20seo&ms=1");
  EXPECT_TRUE(mobile.sendCookies);
  EXPECT_EQ(mobile.cookies, "a=1");
  EXPECT_EQ(
      mobile.headerLines,
      (std::vector<std::string>{
          "User-Agent: Mozilla/5.0 (iPhone; U; CPU iPhone OS 3_0 like Mac OS X; en-us) AppleWebKit/528.18 "
          "(KHTML, like Gecko) Version/4.0 Mobile/7A341 Safari/528.16",
          "Accept: */*", "Accept-Encoding: gzip, deflate, sdch, br"}));

  // A later page asks from its first result on; page 1 asks exactly as above.
  EXPECT_EQ(searchPageRequest(EngineKind::Pc, keyword, 1).url, pc.url);
  EXPECT_EQ(searchPageRequest(EngineKind::Pc, keyword, 2).url, pc.url + "&pn=10");
  EXPECT_EQ(searchPageRequest(EngineKind::Mobile, keyword, 5).url, mobile.url + "&pn=40");
  useSettings(readSettings());
}

TEST(MatchingBlockPositions, NumbersTheBlocksThatNameTheCompany) {
  struct Case {
    const char* name;
    EngineKind engine;
    std::string page;
    std::string company;
    std::string positions;
  };
  const std::string acme = "Acme Ltd";
  const Case cases[] = {
      {"blocks 1 and 3 of 5", EngineKind::Pc, pcPage({"Acme Ltd site", "other", "by Acme Ltd", "x", "y"}),
       acme, "1,3"},
      {"only block 2", EngineKind::Pc, pcPage({"a", "Acme Ltd", "c"}), acme, "2"},
      {"company in other letter case", EngineKind::Pc, pcPage({"ACME LTD", "acme ltd"}), acme, ""},
      {"markers in upper case", EngineKind::Pc,
       "<DIV CLASS=\"RESULT C-CONTAINER\">x</A><div class=\"Result C-Container\">Acme Ltd</A>", acme, "2"},
      {"a block of spaces is not counted", EngineKind::Pc, pcPage({"a", "   ", "Acme Ltd"}), acme, "2"},
      {"empty company matches every block", EngineKind::Pc, pcPage({"a", "b", "c"}), "", "1,2,3"},
      {"no blocks at all", EngineKind::Pc, "<html>Acme Ltd</html>", acme, ""},
      {"mobile markers", EngineKind::Mobile,
       "<h3 class=\"c-title t\">first</h3><h3 class=\"c-title\">Acme Ltd</h3><H3 CLASS=\"C-TITLE\">Acme "
       "Ltd</H3>",
       acme, "2,3"},
      {"PC markers mean nothing on mobile", EngineKind::Mobile, pcPage({"Acme Ltd"}), acme, ""},
      {"Chinese company name", EngineKind::Pc, pcPage({gbk("北京某某科技"), gbk("某某科技有限公司")}),
       gbk("某某科技有限公司"), "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(positionsText(matchingBlockPositions(c.engine, gbkToUtf8(c.page), c.company)), c.positions)
        << c.name;
  }
}

class CheckKeywordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controls.loadWindow(WindowId::Rank, false);
    state.companyName = gbk("某某科技");
    state.keywordList.append(gbk("北京 seo"));
    state.keywordList.append("nothing here");
    state.keywordList.append("second hit");
  }

  // Serves a UTF-8 page per keyword, as the search site would.
  PageFetcher fetcher() {
    return [this](const SearchPageRequest& request) {
      requests.push_back(request);
      if (request.url.find("nothing") != std::string::npos) return answer(pcPage({"a", "b"}));
      return answer(gbkToUtf8(pcPage({"x", gbk("某某科技官网"), "y", gbk("关于某某科技")})));
    };
  }

  void check(std::int32_t index, EngineKind engine = EngineKind::Pc, PageFetcher fetch = {}) {
    state.run(engine).activeWorkers.fetch_add(1);  // as the scheduler does before the worker starts
    checkKeyword(controls, state, engine, index, fetch ? fetch : fetcher());
  }

  std::string cell(EngineKind engine, int row, int column) {
    return state.run(engine).results.cellText(row, column);
  }
  int rows(EngineKind engine) { return state.run(engine).results.rowCount(); }
  int interfaceCalls() { return controls.interfaceCalls(std::this_thread::get_id()); }

  MemoryControls controls;
  AppState state;
  std::vector<SearchPageRequest> requests;
};

TEST_F(CheckKeywordTest, AHitBecomesARowAndIsCounted) {
  int calls = interfaceCalls();
  check(1);
  // One call to the interface thread per hit, none for a keyword without one.
  EXPECT_EQ(interfaceCalls() - calls, 1);
  ASSERT_EQ(rows(EngineKind::Pc), 1);
  EXPECT_EQ(cell(EngineKind::Pc, 0, 0), gbk("北京 seo"));
  EXPECT_EQ(cell(EngineKind::Pc, 0, 1), "2,4");
  EXPECT_EQ(cell(EngineKind::Pc, 0, 2), gbk("查看详情"));
  EXPECT_EQ(state.pcRun.detectedCount, 1);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].url.find("/s?wd=%E5%8C%97%E4%BA%AC%20seo"), std::string::npos);

  calls = interfaceCalls();
  check(2);  // no hit: no row
  EXPECT_EQ(interfaceCalls(), calls);
  check(3, EngineKind::Pc);
  EXPECT_EQ(rows(EngineKind::Pc), 2);
  EXPECT_EQ(cell(EngineKind::Pc, 1, 0), "second hit");
  // The list on the screen and the detected box wait for the scheduler's refresh.
  EXPECT_EQ(controls.text(WindowId::Rank, rankPanel(EngineKind::Pc).detectedBox), "0");
  EXPECT_EQ(state.pcRun.detectedCount, 2);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  // The other engine's list and count are untouched.
  EXPECT_EQ(rows(EngineKind::Mobile), 0);
  EXPECT_EQ(state.mobileRun.detectedCount, 0);
}

TEST_F(CheckKeywordTest, TheMobileCheckWritesTheMobileList) {
  check(1, EngineKind::Mobile, [](const SearchPageRequest&) {
    return answer(gbkToUtf8(gbk("<h3 class=\"c-title\">某某科技</h3>")));
  });
  ASSERT_EQ(rows(EngineKind::Mobile), 1);
  EXPECT_EQ(cell(EngineKind::Mobile, 0, 1), "1");
  EXPECT_EQ(state.mobileRun.detectedCount, 1);
  EXPECT_EQ(rows(EngineKind::Pc), 0);
}

TEST_F(CheckKeywordTest, NothingIsRecordedWithoutAPageOrAWindow) {
  check(1, EngineKind::Pc, [](const SearchPageRequest&) {  // the request failed
    HttpResponse refused;
    refused.error = TransferError::Refused;
    return refused;
  });
  EXPECT_EQ(rows(EngineKind::Pc), 0);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);

  // A page that did not arrive whole counts as no page, however much of it came.
  check(1, EngineKind::Pc, [](const SearchPageRequest&) {
    HttpResponse cut = answer(gbkToUtf8(pcPage({gbk("某某科技")})));
    cut.error = TransferError::Truncated;
    return cut;
  });
  EXPECT_EQ(rows(EngineKind::Pc), 0);

  // The page is read only up to its first zero byte.
  check(1, EngineKind::Pc, [](const SearchPageRequest&) {
    return answer(Bytes(pcPage({"a"})) + std::string(1, '\0') + gbkToUtf8(pcPage({gbk("某某科技")})));
  });
  EXPECT_EQ(rows(EngineKind::Pc), 0);

  controls.destroyWindow(WindowId::Rank);
  check(1);
  EXPECT_EQ(state.pcRun.detectedCount, 0);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
}

TEST_F(CheckKeywordTest, AKeywordOfMoreThanAThousandBytesIsNeverFetched) {
  state.keywordList.clear();
  state.keywordList.append(std::string(1000, 'k'));
  state.keywordList.append(std::string(1001, 'k'));
  state.keywordList.append(std::string(10 << 20, 'k'));
  check(1);
  EXPECT_EQ(requests.size(), 1u);
  check(2);
  check(3);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(rows(EngineKind::Pc), 1);  // only the 1000-byte keyword was checked, and it is a hit
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
}

TEST_F(CheckKeywordTest, OnlyARankedCheckAddsARow) {
  const std::string hitPage = gbkToUtf8(pcPage({gbk("某某科技")}));
  // A body that does not decode is no page, however it reads as it came.
  check(1, EngineKind::Pc, [&](const SearchPageRequest&) {
    HttpResponse undecoded = answer(hitPage);
    undecoded.error = TransferError::BadContentEncoding;
    return undecoded;
  });
  // The verification page's result-like fragment names the company, and still counts for nothing.
  check(1, EngineKind::Pc, [&](const SearchPageRequest&) {
    return answer("<html><head><title>" + gbkToUtf8(gbk("百度安全验证")) + "</title></head>" + hitPage);
  });
  check(1, EngineKind::Pc, [&](const SearchPageRequest&) {
    HttpResponse refused = answer(hitPage);
    refused.addHeaderLines("HTTP/1.1 403 Forbidden\r\n\r\n");
    return refused;
  });
  EXPECT_EQ(rows(EngineKind::Pc), 0);
  EXPECT_EQ(state.pcRun.detectedCount, 0);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
}

TEST_F(CheckKeywordTest, AnAttemptGoesThroughItsProxyAndLeavesTheRunAlone) {
  const int calls = interfaceCalls();
  const CheckAttemptResult result =
      attemptCheck(state, EngineKind::Pc, 1, "socks5://user:secret@127.0.0.1:1080", fetcher());
  EXPECT_EQ(result.outcome, CheckOutcome::ranked);
  EXPECT_EQ(positionsText(result.positions), "2,4");
  EXPECT_EQ(result.httpStatus, 200);
  EXPECT_TRUE(result.reason.empty());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proxyUrl, "socks5://user:secret@127.0.0.1:1080");
  EXPECT_EQ(requests[0].url, searchPageRequest(EngineKind::Pc, gbk("北京 seo")).url);
  // No row, no count, no worker given back, no call to the interface thread: the caller decides.
  EXPECT_EQ(rows(EngineKind::Pc), 0);
  EXPECT_EQ(state.pcRun.detectedCount, 0);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  EXPECT_EQ(interfaceCalls(), calls);

  EXPECT_EQ(attemptCheck(state, EngineKind::Pc, 2, {}, fetcher()).outcome, CheckOutcome::not_ranked);
  EXPECT_EQ(requests.back().proxyUrl, "");
}

TEST_F(CheckKeywordTest, AnAttemptAtAKeywordTooLongToFetchFails) {
  state.keywordList.append(std::string(kMaxKeywordBytes + 1, 'k'));
  const CheckAttemptResult result = attemptCheck(state, EngineKind::Pc, 4, {}, fetcher());
  EXPECT_EQ(result.outcome, CheckOutcome::failed);
  EXPECT_EQ(result.reason, gbk("关键词过长"));
  EXPECT_EQ(result.httpStatus, 0);
  EXPECT_TRUE(requests.empty());
}

TEST_F(CheckKeywordTest, ChecksEndingTogetherEachAddTheirRow) {
  constexpr int kChecks = 40;
  state.keywordList.clear();
  for (int i = 1; i <= kChecks; ++i) state.keywordList.append("kw" + std::to_string(i));
  const PageFetcher fetch = [](const SearchPageRequest& request) {
    // Even keywords hit.
    const int number = std::stoi(request.url.substr(request.url.rfind("kw") + 2));
    return answer(gbkToUtf8(pcPage({number % 2 == 0 ? gbk("某某科技") : "none"})));
  };
  std::vector<std::thread> workers;
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    for (int i = 1; i <= kChecks; ++i) {
      state.run(engine).activeWorkers.fetch_add(1);
      workers.emplace_back([&, engine, i] {
        checkKeyword(
            controls, state, engine, i, engine == EngineKind::Pc ? fetch : [](const SearchPageRequest& r) {
              const int number = std::stoi(r.url.substr(r.url.rfind("kw") + 2, 2));
              return answer(gbkToUtf8(gbk(number % 2 == 0 ? "<h3 class=\"c-title\">某某科技</h3>" : "")));
            });
      });
    }
  }
  for (auto& worker : workers) worker.join();
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    EXPECT_EQ(rows(engine), kChecks / 2);
    EXPECT_EQ(state.run(engine).detectedCount, kChecks / 2);
    EXPECT_EQ(state.run(engine).activeWorkers, 0);
    for (int row = 0; row < kChecks / 2; ++row) {
      const int number = std::stoi(cell(engine, row, 0).substr(2));
      EXPECT_EQ(number % 2, 0);
      EXPECT_EQ(cell(engine, row, 1), "1");
    }
  }
}

}  // namespace
}  // namespace zv
