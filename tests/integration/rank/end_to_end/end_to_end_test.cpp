// In an executable of its own: a process that has spoken HTTPS to one test server fails to reach a
// second one with another CA.
// Both engines check 500 keywords at once against the local search site, through the RankWindow's
// buttons, and every row must show exactly the positions the site says the page holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/rank_handlers.h"
#include "app/rank_panel.h"
#include "http/web_request.h"
#include "rank/check.h"
#include "rank/scheduler.h"
#include "results/result_rows.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr int kKeywords = 500;
const char* const kCompanyUtf8 = "杭州ABC网络科技有限公司";

TEST(EndToEnd, BothEnginesFindExactlyWhatTheSiteHolds) {
  test::DevserverOptions options;
  options.company = kCompanyUtf8;
  test::DevserverProcess server(options);
  server.applyToSettings();

  MemoryControls controls;
  AppState state;
  state.companyName = gbk(kCompanyUtf8);
  const std::string regions[] = {gbk("北京"), gbk("上海"), gbk("杭州"), "Shenzhen ", ""};
  for (int i = 0; i < kKeywords; ++i) {
    state.keywordList.append(regions[i % 5] + gbk("网站优化") + " " + std::to_string(i));
  }
  // The real check. Under a sanitizer the site can be slowed past the transfer time-outs: such a check
  // is retried, and one that never gets an answer stays in the failed list, never counted as not ranked.
  SchedulerHooks hooks;
  hooks.retries = 2;
  bindRankHandlers(controls, state, rankRuns(controls, state, hooks));
  controls.loadWindow(WindowId::Rank, false);

  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    controls.setText(WindowId::Rank, rankPanel(engine).threadBox, "20");
  }
  ASSERT_TRUE(controls.click(WindowId::Rank, rankPanel(EngineKind::Pc).startButton));
  ASSERT_TRUE(controls.click(WindowId::Rank, rankPanel(EngineKind::Mobile).startButton));
  // Both runs end only after their last check; the schedulers and the workers are background threads.
  backgroundThreads().waitAll();

  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    SCOPED_TRACE(engine == EngineKind::Pc ? "PC" : "mobile");
    const RankPanel& panel = rankPanel(engine);
    EXPECT_EQ(state.run(engine).startedCount, kKeywords);
    EXPECT_EQ(state.run(engine).activeWorkers, 0);
    EXPECT_EQ(controls.text(WindowId::Rank, panel.completedBox), std::to_string(kKeywords));
    EXPECT_EQ(controls.text(WindowId::Rank, panel.percentLabel),
              finishedPercentText(state.failedChecks.count(engine)));
    EXPECT_FALSE(controls.disabled(WindowId::Rank, panel.startButton));

    std::map<std::string, std::string> found;
    const int rows = state.run(engine).results.rowCount();
    EXPECT_EQ(controls.shownRows(WindowId::Rank, resultListName(engine)), rows);
    for (int index = 0; index < rows; ++index) {
      ResultRow row;
      row.index = index;
      readResultRow(row, state.run(engine).results);
      EXPECT_EQ(row.cell(3), gbk("查看详情"));
      EXPECT_TRUE(found.emplace(row.cell(1), row.cell(2)).second)
          << "keyword twice: " << gbkToUtf8(row.cell(1));
    }
    EXPECT_EQ(controls.text(WindowId::Rank, panel.detectedBox), std::to_string(rows));
    EXPECT_EQ(state.run(engine).detectedCount, rows);

    std::set<std::string> failedKeywords;
    for (const auto& entry : state.failedChecks.entries()) {
      if (entry.engine == engine) failedKeywords.insert(entry.keyword);
    }
    int hits = 0;
    for (std::size_t i = 1; i <= state.keywordList.size(); ++i) {
      const std::string keyword(state.keywordList.at(i));
      const std::string expected = server.expectedPositions(engine, keyword);
      const auto row = found.find(keyword);
      if (expected.empty()) {
        EXPECT_TRUE(row == found.end()) << "row for a keyword without hits: " << gbkToUtf8(keyword);
        continue;
      }
      ++hits;
      if (row == found.end()) {
        EXPECT_EQ(failedKeywords.count(keyword), 1u) << "no row for " << gbkToUtf8(keyword);
        continue;
      }
      EXPECT_EQ(row->second, expected) << gbkToUtf8(keyword);
    }
    std::printf("%s: %d rows, %zu keywords failed\n", engine == EngineKind::Pc ? "PC" : "mobile", rows,
                failedKeywords.size());
    EXPECT_GT(hits, 0);
  }
}

}  // namespace
}  // namespace zv
