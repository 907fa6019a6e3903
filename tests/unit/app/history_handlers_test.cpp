#include "app/history_handlers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "app/window_controls.h"
#include "support/memory_controls.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr WindowId R = WindowId::Rank;

AttemptReport ranked(std::int32_t keyword, BlockPositions positions) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::ranked, std::move(positions), 200, ""}};
}

AttemptReport notRanked(std::int32_t keyword) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
}

AttemptReport rankedWithHits(std::int32_t keyword, Hits hits) {
  BlockPositions positions;
  for (const Hit& hit : hits) positions.push_back(hit.position);
  AttemptReport report = ranked(keyword, std::move(positions));
  report.result.hits = std::move(hits);
  return report;
}

AttemptReport failed(std::int32_t keyword) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::failed, {}, 0, gbk("连接超时")}, false};
}

std::string readWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : journal_(Journal::open(dir_.path().string())) {}
  ~HistoryTest() override {
    if (page_) page_->waitUntilIdle();
  }

  // Binds the page and opens the RankWindow, which fills it.
  void openWindow() {
    page_ = bindHistoryHandlers(controls_, *journal_);
    controls_.loadWindow(R, false);
    page_->waitUntilIdle();
  }

  ListId storeKeywords(const std::vector<std::string>& utf8) {
    KeywordList keywords;
    for (const std::string& text : utf8) keywords.append(gbk(text));
    return journal_->storeList(keywords);
  }

  RunId addRun(ListId list, EngineKind engine, const std::vector<AttemptReport>& outcomes, int keywordCount,
               RunState end = RunState::finished) {
    const RunId run = journal_->beginRun(engine, "company", list, keywordCount);
    for (const AttemptReport& outcome : outcomes) journal_->record(run, outcome);
    if (end != RunState::running) journal_->endRun(run, end);
    return run;
  }

  // Moves the run's start `days` days back, as a run made then would have it.
  void backDate(RunId run, int days) {
    journal_->flush();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / Journal::kFileName).string().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string sql = "UPDATE run SET started_at = started_at - " + std::to_string(days * 86400) +
                            " WHERE id = " + std::to_string(run);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  // Column `column` of every row the list shows, as UTF-8.
  std::vector<std::string> column(const std::string& list, int column) {
    std::vector<std::string> cells;
    const ListRowSource& rows = list == names().historyRunList ? page_->runRows() : page_->keywordRows();
    for (int row = 0; row < controls_.shownRows(R, list); ++row) {
      cells.push_back(gbkToUtf8(rows.cellText(row, column)));
    }
    return cells;
  }

  void clickAndWait(const std::string& list, int row) {
    ASSERT_TRUE(controls_.clickList(R, list, row));
    page_->waitUntilIdle();
  }
  void clickButtonAndWait(const std::string& button) {
    ASSERT_TRUE(controls_.click(R, button));
    page_->waitUntilIdle();
  }

  static const RankWindowControls& names() { return rankWindowControls(); }

  test::TempDir dir_;
  std::unique_ptr<Journal> journal_;
  MemoryControls controls_;
  std::shared_ptr<HistoryPage> page_;
};

// Two finished PC runs of one list, a mobile run between them that the comparison must not take, and
// the newest run shown at once with each keyword's change.
TEST_F(HistoryTest, TheRunsShowNewestFirstAndTheNewestRunsKeywordsWithTheirChange) {
  const ListId list = storeKeywords({"上升", "下降", "新进", "掉出", "不变", "未检"});
  addRun(list, EngineKind::Pc, {ranked(1, {5}), ranked(2, {3}), notRanked(3), ranked(4, {2}), ranked(5, {7})},
         6);
  addRun(list, EngineKind::Mobile, {ranked(1, {9}), ranked(2, {1}), ranked(3, {1}), notRanked(4)}, 6);
  const RunId newest = addRun(
      list, EngineKind::Pc, {ranked(1, {4, 2}), ranked(2, {6}), ranked(3, {8}), notRanked(4), ranked(5, {7})},
      6, RunState::stopped);
  openWindow();

  EXPECT_EQ(column(names().historyRunList, 1), (std::vector<std::string>{"百度PC", "百度手机", "百度PC"}));
  EXPECT_EQ(column(names().historyRunList, 2), (std::vector<std::string>{"6", "6", "6"}));
  EXPECT_EQ(column(names().historyRunList, 3), (std::vector<std::string>{"4", "3", "4"}));
  EXPECT_EQ(column(names().historyRunList, 5), (std::vector<std::string>{"已停止", "已完成", "已完成"}));
  EXPECT_EQ(gbkToUtf8(page_->runRows().cellText(0, 0)),
            localTimeText(journal_->runSummary(newest)->startedAt));
  EXPECT_EQ(controls_.selectedRow(R, names().historyRunList), 0);
  EXPECT_EQ(page_->shownRun(), newest);

  EXPECT_EQ(column(names().historyKeywordList, 0),
            (std::vector<std::string>{"上升", "下降", "新进", "掉出", "不变", "未检"}));
  EXPECT_EQ(column(names().historyKeywordList, 1),
            (std::vector<std::string>{"有排名", "有排名", "有排名", "无排名", "有排名", "未检测"}));
  EXPECT_EQ(column(names().historyKeywordList, 2), (std::vector<std::string>{"4,2", "6", "8", "", "7", ""}));
  EXPECT_EQ(column(names().historyKeywordList, 3), (std::vector<std::string>{"2", "6", "8", "", "7", ""}));
  EXPECT_EQ(column(names().historyKeywordList, 4),
            (std::vector<std::string>{"↑3", "↓3", "新进", "掉出", "", ""}));
  EXPECT_TRUE(gbkToUtf8(controls_.text(R, names().historyNote)).empty());
  EXPECT_FALSE(controls_.disabled(R, names().historyExportButton));
  EXPECT_FALSE(controls_.disabled(R, names().historyDeleteButton));

  // The mobile run has no mobile run before it: no changes.
  clickAndWait(names().historyRunList, 1);
  EXPECT_EQ(column(names().historyKeywordList, 2), (std::vector<std::string>{"9", "1", "1", "", "", ""}));
  EXPECT_EQ(column(names().historyKeywordList, 4), std::vector<std::string>(6, ""));
}

TEST_F(HistoryTest, AKeywordsChartHasAPointPerRunOfItsEngineWithGapsWhereItDidNotRank) {
  const ListId list = storeKeywords({"甲", "乙"});
  addRun(list, EngineKind::Pc, {ranked(1, {3}), ranked(2, {1})}, 2);
  addRun(list, EngineKind::Mobile, {ranked(1, {1})}, 2);
  addRun(list, EngineKind::Pc, {notRanked(1)}, 2);
  addRun(list, EngineKind::Pc, {ranked(2, {2})}, 2, RunState::stopped);  // keyword 1 not checked
  addRun(list, EngineKind::Pc, {ranked(1, {12, 5})}, 2);
  openWindow();

  clickAndWait(names().historyKeywordList, 0);
  EXPECT_EQ(gbkToUtf8(controls_.chartTitle(R, names().historyChart)), "甲 (百度PC)");
  const std::vector<ChartPoint> points = controls_.chartPoints(R, names().historyChart);
  const std::vector<std::optional<int>> expected{3, std::nullopt, std::nullopt, 5};
  ASSERT_EQ(points.size(), expected.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].position, expected[i]) << i;
    if (i > 0) {
      EXPECT_LE(points[i - 1].time, points[i].time);
    }
  }

  // Another run clears the chart until a keyword is picked again.
  clickAndWait(names().historyRunList, 1);
  EXPECT_TRUE(controls_.chartPoints(R, names().historyChart).empty());
  EXPECT_TRUE(controls_.chartTitle(R, names().historyChart).empty());
}

TEST_F(HistoryTest, TheExportWritesTheRunAsCsvWithAByteOrderMarkAndQuotedFields) {
  const ListId list = storeKeywords({"北京,装修", "说\"好\"", "plain"});
  addRun(list, EngineKind::Pc, {ranked(1, {4})}, 3);
  const RunId run = addRun(list, EngineKind::Pc, {ranked(1, {1, 3}), notRanked(2)}, 3);
  openWindow();

  const std::string fileName = dir_.file("历史.csv");
  controls_.queueFileDialogAnswer(true, gbk(fileName));
  clickButtonAndWait(names().historyExportButton);
  ASSERT_EQ(controls_.messages().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.messages().back()), "导出完毕");
  const FileDialogRequest request = controls_.fileDialogRequests().back();
  EXPECT_EQ(request.type, FileDialogKind::Save);
  EXPECT_EQ(request.filter, ".csv|*.csv");
  EXPECT_EQ(request.defaultExtension, ".csv");
  EXPECT_EQ(request.fileName, csvFileNameFor(*journal_->runSummary(run)));

  const std::string csv = readWholeFile(fileName);
  const std::string checked = localTimeText(journal_->runSummary(run)->startedAt).substr(0, 10);
  const std::string expected =
      "\xEF\xBB\xBF关键词,引擎,结果,排名位置,最好排名,变化,检测时间\r\n"
      "\"北京,装修\",百度PC,有排名,\"1,3\",1,↑3," +
      checked;
  EXPECT_EQ(csv.substr(0, expected.size()), expected) << csv;
  EXPECT_NE(csv.find("\r\n\"说\"\"好\"\"\",百度PC,无排名,,,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\nplain,百度PC,未检测,,,,\r\n"), std::string::npos) << csv;

  // A file that cannot be written says so; a cancelled dialog writes and says nothing.
  controls_.clearMessages();
  controls_.queueFileDialogAnswer(true, gbk(dir_.file("no-such-folder/x.csv")));
  clickButtonAndWait(names().historyExportButton);
  controls_.queueFileDialogAnswer(false);
  clickButtonAndWait(names().historyExportButton);
  ASSERT_EQ(controls_.messages().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.messages().back()), "导出失败");
}

TEST_F(HistoryTest, DeleteAsksAndDeletesOnlyAfterYes) {
  const ListId list = storeKeywords({"甲"});
  const RunId oldest = addRun(list, EngineKind::Pc, {ranked(1, {3})}, 1);
  const RunId middle = addRun(list, EngineKind::Pc, {ranked(1, {2})}, 1);
  const RunId newest = addRun(list, EngineKind::Pc, {ranked(1, {1})}, 1);
  openWindow();
  clickAndWait(names().historyRunList, 1);
  ASSERT_EQ(page_->shownRun(), middle);

  controls_.queueYesNoAnswer(false);
  clickButtonAndWait(names().historyDeleteButton);
  ASSERT_EQ(controls_.questions().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.questions().back()), "确定删除这次检测的记录吗？");
  EXPECT_EQ(journal_->runs().size(), 3u);
  EXPECT_EQ(controls_.shownRows(R, names().historyRunList), 3);

  controls_.queueYesNoAnswer(true);
  clickButtonAndWait(names().historyDeleteButton);
  EXPECT_FALSE(journal_->runSummary(middle));
  EXPECT_EQ(controls_.shownRows(R, names().historyRunList), 2);
  // The run that took its place in the list is shown, with its change against the run before it.
  EXPECT_EQ(page_->shownRun(), oldest);
  EXPECT_EQ(controls_.selectedRow(R, names().historyRunList), 1);
  EXPECT_EQ(column(names().historyKeywordList, 2), std::vector<std::string>{"3"});
  clickAndWait(names().historyRunList, 0);
  ASSERT_EQ(page_->shownRun(), newest);
  EXPECT_EQ(column(names().historyKeywordList, 4), std::vector<std::string>{"↑2"});
  EXPECT_TRUE(controls_.messages().empty());
}

TEST_F(HistoryTest, ARunStillRunningHereIsNotDeleted) {
  const ListId list = storeKeywords({"甲"});
  const RunId running = addRun(list, EngineKind::Pc, {ranked(1, {3})}, 1, RunState::running);
  openWindow();
  ASSERT_EQ(page_->shownRun(), running);
  ASSERT_EQ(gbkToUtf8(page_->runRows().cellText(0, 5)), "进行中");
  controls_.queueYesNoAnswer(true);
  clickButtonAndWait(names().historyDeleteButton);
  EXPECT_TRUE(controls_.questions().empty());
  ASSERT_EQ(controls_.messages().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.messages().back()), "这次检测还在进行，不能删除");
  EXPECT_TRUE(journal_->runSummary(running));
}

TEST_F(HistoryTest, WithoutARunShownTheButtonsAreOffAndDoNothing) {
  const ListId list = storeKeywords({"甲"});
  addRun(list, EngineKind::Pc, {ranked(1, {3})}, 1);
  openWindow();
  // A click below the rows shows no run.
  clickAndWait(names().historyRunList, 5);
  EXPECT_EQ(page_->shownRun(), 0);
  EXPECT_EQ(controls_.shownRows(R, names().historyKeywordList), 0);
  EXPECT_TRUE(controls_.disabled(R, names().historyExportButton));
  EXPECT_TRUE(controls_.disabled(R, names().historyDeleteButton));
  EXPECT_EQ(controls_.backgroundColour(R, names().historyDeleteButton), kButtonGrey);
  // Even a call that gets past the disabled buttons asks and writes nothing.
  controls_.queueFileDialogAnswer(true, gbk(dir_.file("x.csv")));
  controls_.queueYesNoAnswer(true);
  page_->exportClicked();
  page_->deleteClicked();
  page_->waitUntilIdle();
  EXPECT_TRUE(controls_.fileDialogRequests().empty());
  EXPECT_TRUE(controls_.questions().empty());
  EXPECT_EQ(journal_->runs().size(), 1u);
}

TEST_F(HistoryTest, ARefreshShowsNewRunsAndKeepsTheRunShown) {
  const ListId list = storeKeywords({"甲"});
  const RunId first = addRun(list, EngineKind::Pc, {ranked(1, {3})}, 1);
  addRun(list, EngineKind::Pc, {ranked(1, {2})}, 1);
  openWindow();
  clickAndWait(names().historyRunList, 1);
  ASSERT_EQ(page_->shownRun(), first);

  addRun(list, EngineKind::Mobile, {ranked(1, {1})}, 1);
  refreshHistory(*page_);
  page_->waitUntilIdle();
  EXPECT_EQ(controls_.shownRows(R, names().historyRunList), 3);
  EXPECT_EQ(column(names().historyRunList, 1), (std::vector<std::string>{"百度手机", "百度PC", "百度PC"}));
  EXPECT_EQ(page_->shownRun(), first);
  EXPECT_EQ(controls_.selectedRow(R, names().historyRunList), 2);
}

TEST_F(HistoryTest, AnEmptyJournalAndAJournalThatIsOffSaySo) {
  openWindow();
  EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyNote)), "还没有检测记录");
  EXPECT_TRUE(controls_.disabled(R, names().historyExportButton));

  std::ofstream(dir_.file("plain-file")) << "x";
  auto off = Journal::open(dir_.file("plain-file/zelvoran"));
  ASSERT_FALSE(off->usable());
  MemoryControls controls;
  auto page = bindHistoryHandlers(controls, *off);
  controls.loadWindow(R, false);
  page->waitUntilIdle();
  EXPECT_EQ(controls.text(R, names().historyNote), off->message());
  EXPECT_EQ(controls.shownRows(R, names().historyRunList), 0);
  EXPECT_EQ(controls.shownRows(R, names().historyKeywordList), 0);
  EXPECT_TRUE(controls.disabled(R, names().historyDeleteButton));
}

// Clicks quicker than the queries: whatever order the answers come in, the list ends with the keywords
// of the run clicked last, and the chart with the keyword clicked last.
TEST_F(HistoryTest, OnlyTheLastClicksResultIsShown) {
  KeywordList many;
  for (int i = 1; i <= 2000; ++i) many.append("kw" + std::to_string(i));
  const ListId list = journal_->storeList(many);
  std::vector<AttemptReport> outcomes;
  for (int run = 0; run < 4; ++run) {
    outcomes.clear();
    for (int k = 1; k <= 2000; ++k) outcomes.push_back(ranked(k, {run + 1}));
    addRun(list, EngineKind::Pc, outcomes, 2000);
  }
  openWindow();
  for (int round = 0; round < 5; ++round) {
    for (int row : {0, 3, 1, 2}) ASSERT_TRUE(controls_.clickList(R, names().historyRunList, row));
    page_->waitUntilIdle();
    ASSERT_EQ(controls_.shownRows(R, names().historyKeywordList), 2000);
    // Row 2 is the second run: position 2 everywhere.
    EXPECT_EQ(page_->keywordRows().cellText(0, 2), "2");
    for (int row : {7, 1999, 4}) ASSERT_TRUE(controls_.clickList(R, names().historyKeywordList, row));
    page_->waitUntilIdle();
    const std::vector<ChartPoint> points = controls_.chartPoints(R, names().historyChart);
    EXPECT_EQ(controls_.chartTitle(R, names().historyChart), "kw5 (" + engineTitle(EngineKind::Pc) + ")");
    EXPECT_EQ(points.size(), 4u);
    clickAndWait(names().historyRunList, 0);
  }
}

// The 上词率 of finished runs only; 达标 for the keywords with a final outcome; the days on target of
// this month only, from every finished run of the month; the hits on hover.
TEST_F(HistoryTest, RunsShowTheirRateAndKeywordsWhetherOnTargetAndTheirDaysThisMonth) {
  const ListId list = storeKeywords({"甲", "乙", "丙", "丁"});
  // Last month (40 days back is in another month whatever today is): every keyword on target.
  const RunId old =
      addRun(list, EngineKind::Pc, {ranked(1, {1}), ranked(2, {2}), ranked(3, {3}), ranked(4, {4})}, 4);
  backDate(old, 40);
  // This month, finished: 甲 on target at 10, 乙 at 11 off it, 丙 failed, 丁 not ranked.
  addRun(
      list, EngineKind::Pc,
      {rankedWithHits(1, {Hit{10, 1, 10, "https://a.example/页", "甲的标题"}, Hit{13, 2, 3, "", "第二页"}}),
       ranked(2, {11}), failed(3), notRanked(4)},
      4);
  // A mobile run on target for 丙 counts on the mobile engine only; a stopped run has no rate.
  addRun(list, EngineKind::Mobile, {ranked(3, {1})}, 4);
  addRun(list, EngineKind::Pc, {ranked(1, {2})}, 4, RunState::stopped);
  openWindow();

  EXPECT_EQ(column(names().historyRunList, 6), (std::vector<std::string>{"", "100.0%", "33.3%", "100.0%"}));
  clickAndWait(names().historyRunList, 2);
  EXPECT_EQ(column(names().historyKeywordList, 5), (std::vector<std::string>{"是", "否", "", "否"}));
  EXPECT_EQ(column(names().historyKeywordList, 6), (std::vector<std::string>{"1", "0", "", "0"}));
  EXPECT_EQ(gbkToUtf8(page_->keywordRows().toolTip(0)), "1-10 甲的标题\nhttps://a.example/页\n2-3 第二页");
  EXPECT_EQ(page_->keywordRows().toolTip(1), "");  // a hit without address or title shows nothing
  // The mobile run: 丙's day on target is the mobile engine's.
  clickAndWait(names().historyRunList, 1);
  EXPECT_EQ(column(names().historyKeywordList, 5), (std::vector<std::string>{"", "", "是", ""}));
  EXPECT_EQ(column(names().historyKeywordList, 6), (std::vector<std::string>{"", "", "1", ""}));
  // Last month's run: its keywords have no finished run on target this month but the ones above.
  clickAndWait(names().historyRunList, 3);
  EXPECT_EQ(column(names().historyKeywordList, 5), std::vector<std::string>(4, "是"));
  EXPECT_EQ(column(names().historyKeywordList, 6), (std::vector<std::string>{"1", "0", "", "0"}));
}

// A double click opens the best hit with a web address (percent-encoded); a keyword without one, a
// javascript: or relative address, and a click below the rows open nothing.
TEST_F(HistoryTest, ADoubleClickOpensTheBestHitsWebAddressOnly) {
  const ListId list = storeKeywords({"甲", "乙", "丙", "丁"});
  addRun(list, EngineKind::Pc,
         {rankedWithHits(1, {Hit{7, 1, 7, "https://seven.example/", ""}, Hit{2, 1, 2, "", "无地址"},
                             Hit{4, 1, 4, "http://four.example/a b?页", "T"}}),
          rankedWithHits(2, {Hit{1, 1, 1, "javascript:alert(1)", "x"}, Hit{3, 1, 3, "/relative", "y"}}),
          ranked(3, {5}), notRanked(4)},
         4);
  openWindow();
  for (int row : {1, 2, 3, 7}) ASSERT_TRUE(controls_.doubleClickList(R, names().historyKeywordList, row));
  page_->waitUntilIdle();
  EXPECT_TRUE(controls_.openedUrls().empty());
  ASSERT_TRUE(controls_.doubleClickList(R, names().historyKeywordList, 0));
  page_->waitUntilIdle();
  EXPECT_EQ(controls_.openedUrls(), std::vector<std::string>{"http://four.example/a%20b?%E9%A1%B5"});
}

// The 达标 report: a cancelled dialog at any step writes and says nothing; a range that runs backwards
// or ends after today is asked again after its message; a good one offers its file name and writes the
// report there.
TEST_F(HistoryTest, TheOnTargetReportAsksForARangeAndAFileAndWritesTheReport) {
  const ListId list = storeKeywords({"北京,装修", "搬家"});
  addRun(list, EngineKind::Pc,
         {rankedWithHits(1, {Hit{3, 1, 3, "https://a.example/", "标题"}}), ranked(2, {12})}, 2);
  openWindow();
  EXPECT_FALSE(controls_.disabled(R, names().historyReportButton));
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  const std::string todayText = beijingDateText(today);
  const std::string fileName = dir_.file("report.csv");

  // Cancelled at the range, then at the file.
  controls_.queueDateRangeAnswer(std::nullopt);
  clickButtonAndWait(names().historyReportButton);
  ASSERT_EQ(controls_.dateRangeRequests().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.dateRangeRequests()[0].caption), "导出达标报表");
  EXPECT_EQ(controls_.dateRangeRequests()[0].offered.from, beijingDateText(firstDayOfMonth(today)));
  EXPECT_EQ(controls_.dateRangeRequests()[0].offered.to, todayText);
  EXPECT_TRUE(controls_.fileDialogRequests().empty());
  controls_.queueDateRangeAnswer(DateRange{todayText, todayText});
  controls_.queueFileDialogAnswer(false);
  clickButtonAndWait(names().historyReportButton);
  EXPECT_TRUE(controls_.messages().empty());
  EXPECT_FALSE(std::filesystem::exists(fileName));

  // Backwards, then in the future, then cancelled: each asked again with what was chosen.
  const DateRange backwards{todayText, beijingDateText(today - 1)};
  const DateRange future{todayText, beijingDateText(today + 1)};
  controls_.queueDateRangeAnswer(backwards);
  controls_.queueDateRangeAnswer(future);
  controls_.queueDateRangeAnswer(std::nullopt);
  clickButtonAndWait(names().historyReportButton);
  std::vector<std::string> messages;
  for (const std::string& message : controls_.messages()) messages.push_back(gbkToUtf8(message));
  EXPECT_EQ(messages, (std::vector<std::string>{"开始日期晚于结束日期，请重新选择",
                                                "结束日期不能晚于今天（北京时间）"}));
  const auto requests = controls_.dateRangeRequests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3].offered.to, backwards.to);
  EXPECT_EQ(requests[4].offered.to, future.to);
  EXPECT_EQ(controls_.fileDialogRequests().size(), 1u);

  // A good range.
  controls_.clearMessages();
  const std::string from = beijingDateText(today - 3);
  controls_.queueDateRangeAnswer(DateRange{from, todayText});
  controls_.queueFileDialogAnswer(true, gbk(fileName));
  clickButtonAndWait(names().historyReportButton);
  ASSERT_EQ(controls_.messages().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.messages().back()), "导出完毕");
  const FileDialogRequest request = controls_.fileDialogRequests().back();
  EXPECT_EQ(request.type, FileDialogKind::Save);
  EXPECT_EQ(request.filter, ".csv|*.csv");
  EXPECT_EQ(gbkToUtf8(request.fileName), gbkToUtf8(onTargetReportFileName(today - 3, today)));
  const std::string day = todayText;
  EXPECT_EQ(readWholeFile(fileName),
            "\xEF\xBB\xBF关键词,引擎,目标排名,达标天数,首次达标日期,最后一天最好排名,标题,网址\r\n"
            "\"北京,装修\",百度PC,10,1," +
                day +
                ",3,标题,https://a.example/\r\n"
                "搬家,百度PC,10,0,,12,,\r\n");

  // A file that cannot be written says so.
  controls_.clearMessages();
  controls_.queueDateRangeAnswer(DateRange{from, todayText});
  controls_.queueFileDialogAnswer(true, gbk(dir_.file("no-such-folder/x.csv")));
  clickButtonAndWait(names().historyReportButton);
  ASSERT_EQ(controls_.messages().size(), 1u);
  EXPECT_EQ(gbkToUtf8(controls_.messages().back()), "导出失败");
}

// ---- competitors

// A checked page of a keyword: its blocks' hosts, ours at the positions given (from 1).
AttemptReport pageOf(std::int32_t keyword, std::vector<std::string> hosts, BlockPositions ours = {}) {
  AttemptReport report = ours.empty() ? notRanked(keyword) : ranked(keyword, ours);
  report.result.blocks = int(hosts.size());
  report.result.blockHosts = std::move(hosts);
  return report;
}

std::vector<std::string> titles(const std::vector<ListColumn>& columns) {
  std::vector<std::string> texts;
  for (const ListColumn& column : columns) texts.push_back(gbkToUtf8(column.title));
  return texts;
}

// Two finished runs of k1..k3 whose pages kept their hosts: before, a.cn and b.cn; now, b.cn first and
// ours second on k1, a.cn on k1 and k2, and k3 not checked at all.
class CompetitorViewTest : public HistoryTest {
 protected:
  void SetUp() override {
    const ListId list = storeKeywords({"k1", "k2", "k3"});
    before_ =
        addRun(list, EngineKind::Pc, {pageOf(1, {"a.cn", "b.cn"}), pageOf(2, {"b.cn"}), pageOf(3, {})}, 3);
    now_ =
        addRun(list, EngineKind::Pc, {pageOf(1, {"b.cn", "ours.cn", "a.cn"}, {2}), pageOf(2, {"a.cn"})}, 3);
    openWindow();
    ASSERT_EQ(page_->shownRun(), now_);
  }

  // Column `column` of every row the middle list shows, as UTF-8, whichever view it is in.
  std::vector<std::string> middle(int column) {
    const ListRowSource& rows =
        page_->view() == HistoryView::keywords ? page_->keywordRows() : page_->competitorRows();
    std::vector<std::string> cells;
    for (int row = 0; row < controls_.shownRows(R, names().historyKeywordList); ++row) {
      cells.push_back(gbkToUtf8(rows.cellText(row, column)));
    }
    return cells;
  }
  std::vector<std::string> headings() { return titles(controls_.listColumns(R, names().historyKeywordList)); }
  std::vector<std::string> messages() {
    std::vector<std::string> texts;
    for (const std::string& message : controls_.messages()) texts.push_back(gbkToUtf8(message));
    return texts;
  }
  void follow(const std::string& utf8, bool unfollow = false) {
    ASSERT_TRUE(controls_.typeUtf8Text(R, names().historyCompetitorBox, utf8));
    clickButtonAndWait(unfollow ? names().historyUnfollowButton : names().historyFollowButton);
  }

  RunId before_ = 0, now_ = 0;
};

TEST_F(CompetitorViewTest, TheTableOfTheRunShownReplacesTheKeywordsAndStaysWhileOtherRunsAreShown) {
  const std::vector<std::string> keywordHeadings = headings();
  ASSERT_EQ(keywordHeadings.size(), 7u);
  EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyViewButton)), "竞争对手");

  clickButtonAndWait(names().historyViewButton);
  EXPECT_EQ(page_->view(), HistoryView::competitors);
  EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyViewButton)), "关键词");
  EXPECT_EQ(headings(),
            (std::vector<std::string>{"排名", "域名", "前10关键词数", "平均最好排名", "变化", "标记"}));
  EXPECT_EQ(middle(0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(middle(1), (std::vector<std::string>{"a.cn", "b.cn", "ours.cn"}));
  EXPECT_EQ(middle(2), (std::vector<std::string>{"2", "1", "1"}));
  EXPECT_EQ(middle(3), (std::vector<std::string>{"2.0", "1.0", "2.0"}));
  EXPECT_EQ(middle(4), (std::vector<std::string>{"+1", "-1", "新"}));
  EXPECT_EQ(middle(5), (std::vector<std::string>{"", "", "我方"}));

  // Another run: its own table, without a run before it to compare with.
  clickAndWait(names().historyRunList, 1);
  ASSERT_EQ(page_->shownRun(), before_);
  EXPECT_EQ(page_->view(), HistoryView::competitors);
  EXPECT_EQ(middle(1), (std::vector<std::string>{"b.cn", "a.cn"}));
  EXPECT_EQ(middle(3), (std::vector<std::string>{"1.5", "1.0"}));
  EXPECT_EQ(middle(4), (std::vector<std::string>{"", ""}));
  // A refresh keeps the view and reads the table again.
  refreshHistory(*page_);
  page_->waitUntilIdle();
  EXPECT_EQ(middle(1), (std::vector<std::string>{"b.cn", "a.cn"}));

  // A click on a host puts it in the box; a double click opens nothing.
  ASSERT_TRUE(controls_.doubleClickList(R, names().historyKeywordList, 1));
  page_->waitUntilIdle();
  EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyCompetitorBox)), "a.cn");
  EXPECT_TRUE(controls_.openedUrls().empty());
  EXPECT_TRUE(controls_.chartSeries(R, names().historyChart).empty());

  // Back to the keywords of the run shown, with the designed columns.
  clickButtonAndWait(names().historyViewButton);
  EXPECT_EQ(page_->view(), HistoryView::keywords);
  EXPECT_EQ(headings(), keywordHeadings);
  EXPECT_EQ(middle(0), (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyViewButton)), "竞争对手");
}

// Following a host gives the keyword list a column of its positions, marks it in the table and draws its
// line beside ours; a host written wrongly is explained and stays in the box; unfollowing takes it away.
TEST_F(CompetitorViewTest, AFollowedCompetitorGetsAColumnAMarkAndALine) {
  clickAndWait(names().historyKeywordList, 0);
  ASSERT_EQ(controls_.chartSeries(R, names().historyChart).size(), 1u);

  follow("  A.cn ");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(journal_->competitors(), std::vector<std::string>{"a.cn"});
  EXPECT_EQ(controls_.text(R, names().historyCompetitorBox), "");
  EXPECT_EQ(headings().size(), 8u);
  EXPECT_EQ(headings().back(), "a.cn");
  EXPECT_EQ(middle(7), (std::vector<std::string>{"3", "1", ""}));  // k3 has no page in this run
  EXPECT_EQ(middle(3), (std::vector<std::string>{"2", "", ""}));   // our own columns as they were
  // The chart shown takes the new line at once: ours did not rank before, a.cn stood first.
  const std::vector<ChartSeries> series = controls_.chartSeries(R, names().historyChart);
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(gbkToUtf8(series[0].name), "我方");
  EXPECT_EQ(gbkToUtf8(series[1].name), "a.cn");
  ASSERT_EQ(series[1].points.size(), 2u);
  EXPECT_EQ(series[0].points[0].position, std::nullopt);
  EXPECT_EQ(series[0].points[1].position, 2);
  EXPECT_EQ(series[1].points[0].position, 1);
  EXPECT_EQ(series[1].points[1].position, 3);
  EXPECT_EQ(series[0].points[1].time, series[1].points[1].time);
  EXPECT_EQ(controls_.selectedRow(R, names().historyKeywordList), 0) << "the charted keyword stays selected";

  // Refused: each with its reason, the box kept, nothing named.
  for (const char* written : {"https://b.cn/", "b.cn/page", "b.cn:8080", "b .cn", ""}) {
    controls_.clearMessages();
    follow(written);
    const CheckedHost checked = checkCompetitorHost(written);
    EXPECT_EQ(messages(), std::vector<std::string>{gbkToUtf8(hostProblemMessage(checked.problem))})
        << written;
    EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyCompetitorBox)), written);
  }
  controls_.clearMessages();
  follow("例子.中国ð");  // a character code page 936 lacks
  EXPECT_EQ(messages(), std::vector<std::string>{gbkToUtf8(hostProblemMessage(HostProblem::character))});
  EXPECT_EQ(journal_->competitors(), std::vector<std::string>{"a.cn"});

  // A host that stood on none of the pages: "-" where the keyword had a page.
  controls_.clearMessages();
  follow("nowhere.cn");
  EXPECT_EQ(headings().size(), 9u);
  EXPECT_EQ(middle(8), (std::vector<std::string>{"-", "-", ""}));
  EXPECT_EQ(controls_.chartSeries(R, names().historyChart).size(), 3u);
  // Another run: its own positions.
  clickAndWait(names().historyRunList, 1);
  EXPECT_EQ(middle(7), (std::vector<std::string>{"1", "-", ""}));  // an empty page keeps no hosts
  EXPECT_TRUE(controls_.chartSeries(R, names().historyChart).empty());

  // The table marks them; the one with no block is listed last.
  clickButtonAndWait(names().historyViewButton);
  EXPECT_EQ(middle(1), (std::vector<std::string>{"b.cn", "a.cn", "nowhere.cn"}));
  EXPECT_EQ(middle(5), (std::vector<std::string>{"", "已关注", "已关注"}));

  // Unfollowing from the table: pick the row, then 取消关注.
  clickAndWait(names().historyKeywordList, 1);
  clickButtonAndWait(names().historyUnfollowButton);
  EXPECT_EQ(journal_->competitors(), std::vector<std::string>{"nowhere.cn"});
  EXPECT_EQ(middle(1), (std::vector<std::string>{"b.cn", "a.cn", "nowhere.cn"}));
  EXPECT_EQ(middle(5), (std::vector<std::string>{"", "", "已关注"}));
  clickButtonAndWait(names().historyViewButton);
  EXPECT_EQ(headings().size(), 8u);
  EXPECT_EQ(headings().back(), "nowhere.cn");

  // A host not followed says so and changes nothing.
  follow("b.cn", true);
  EXPECT_EQ(messages(), std::vector<std::string>{"没有关注这个网站：b.cn"});
  EXPECT_EQ(gbkToUtf8(controls_.text(R, names().historyCompetitorBox)), "b.cn");
  EXPECT_EQ(journal_->competitors(), std::vector<std::string>{"nowhere.cn"});
}

TEST_F(HistoryTest, NoCompetitorIsFollowedWhileTheJournalIsOff) {
  std::ofstream(dir_.file("plain-file")) << "x";
  auto off = Journal::open(dir_.file("plain-file/zelvoran"));
  ASSERT_FALSE(off->usable());
  MemoryControls controls;
  auto page = bindHistoryHandlers(controls, *off);
  controls.loadWindow(R, false);
  page->waitUntilIdle();
  for (const std::string* button : {&names().historyFollowButton, &names().historyUnfollowButton}) {
    controls.clearMessages();
    ASSERT_TRUE(controls.typeText(R, names().historyCompetitorBox, "a.cn"));
    ASSERT_TRUE(controls.click(R, *button));
    page->waitUntilIdle();
    ASSERT_EQ(controls.messages().size(), 1u);
    EXPECT_EQ(gbkToUtf8(controls.messages()[0]), "历史记录不可用，无法保存关注的竞争对手");
    EXPECT_EQ(controls.text(R, names().historyCompetitorBox), "a.cn");
  }
  // The view still turns, to an empty table.
  ASSERT_TRUE(controls.click(R, names().historyViewButton));
  page->waitUntilIdle();
  EXPECT_EQ(controls.shownRows(R, names().historyKeywordList), 0);
}

TEST(HistoryTexts, TheCompetitorTablesCells) {
  struct Case {
    CompetitorRow row;
    const char* keywords;
    const char* average;
    const char* change;
    const char* marks;
  };
  const Case cases[] = {
      {{"a.cn", 3, 1.25, 1, 2.0, false, false}, "3", "1.3", "+2", ""},
      {{"ours.cn", 2, 4.0, 0, std::nullopt, true, false}, "2", "4.0", "新", "我方"},
      {{"n.cn", 0, 0, 2, 3.0, false, true}, "0", "", "-2", "已关注"},
      {{"both.cn", 1, 10, std::nullopt, std::nullopt, true, true}, "1", "10.0", "", "我方、已关注"},
      {{"same.cn", 4, 2.5, 4, 2.0, false, false}, "4", "2.5", "0", ""},
  };
  std::vector<CompetitorRow> rows;
  for (const Case& c : cases) rows.push_back(c.row);
  const std::vector<CompetitorLine> lines = competitorLines(rows);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.row.host);
    EXPECT_EQ(competitorCellText(lines[i], 0), std::to_string(i + 1));
    EXPECT_EQ(competitorCellText(lines[i], 1), c.row.host);
    EXPECT_EQ(competitorCellText(lines[i], 2), c.keywords);
    EXPECT_EQ(competitorCellText(lines[i], 3), c.average);
    EXPECT_EQ(gbkToUtf8(competitorCellText(lines[i], 4)), c.change);
    EXPECT_EQ(gbkToUtf8(competitorCellText(lines[i], 5)), c.marks);
    EXPECT_EQ(competitorCellText(lines[i], 6), "");
  }
  EXPECT_EQ(gbkToUtf8(competitorCellText({1, {"例子.中国", 1, 1, {}, {}, false, false}}, 1)), "例子.中国");

  // A followed competitor's cell in the keyword list.
  EXPECT_EQ(competitorPositionText(7), "7");
  EXPECT_EQ(competitorPositionText(kNotOnPages), "-");
  EXPECT_EQ(competitorPositionText(kNoPages), "");
  EXPECT_EQ(titles(keywordColumnsWith({"x.cn", "例子.中国"})),
            (std::vector<std::string>{"关键词", "结果", "排名", "最好排名", "变化", "达标", "本月达标天数",
                                      "x.cn", "例子.中国"}));
}

TEST(HistoryTexts, TheCellsOfTargetAndDaysAndTheRate) {
  HistoryRun run;
  run.rate = "37.5%";
  EXPECT_EQ(runCellText(run, 6), "37.5%");
  struct Case {
    std::optional<bool> onTarget;
    std::optional<int> days;
    const char* target;
    const char* daysText;
  };
  for (const Case& c :
       {Case{true, 12, "是", "12"}, Case{false, 0, "否", "0"}, Case{std::nullopt, std::nullopt, "", ""}}) {
    HistoryKeyword keyword;
    keyword.onTarget = c.onTarget;
    keyword.monthDays = c.days;
    EXPECT_EQ(gbkToUtf8(keywordCellText(keyword, 5)), c.target);
    EXPECT_EQ(keywordCellText(keyword, 6), c.daysText);
  }
}

// The rows joined: a final outcome is on target at the target and not below it; a keyword's hits find
// their row by its index; days come from the keyword's text.
TEST(HistoryTexts, KeywordLinesJoinHitsTargetAndDays) {
  std::vector<KeywordRow> rows(4);
  const int best[] = {5, 6, 0, 3};
  const bool final[] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) {
    rows[i].keywordIndex = i + 1;
    rows[i].keyword = "k" + std::to_string(i + 1);
    rows[i].bestPosition = best[i];
    rows[i].final = final[i];
  }
  std::vector<KeywordHits> hits{{2, {Hit{6, 1, 6, "https://x/", "X"}}},
                                {9, {Hit{1, 1, 1, "https://y/", ""}}}};
  const std::unordered_map<Text, std::int32_t> days{{"k1", 3}, {"k3", 0}};
  const std::vector<HistoryKeyword> lines = historyKeywords(rows, hits, 5, &days);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].onTarget, true);
  EXPECT_EQ(lines[1].onTarget, false);
  EXPECT_EQ(lines[2].onTarget, false);         // not ranked
  EXPECT_EQ(lines[3].onTarget, std::nullopt);  // no final outcome
  EXPECT_EQ(lines[0].monthDays, 3);
  EXPECT_EQ(lines[1].monthDays, std::nullopt);
  EXPECT_EQ(lines[2].monthDays, 0);
  EXPECT_TRUE(lines[0].hits.empty());
  ASSERT_EQ(lines[1].hits.size(), 1u);
  EXPECT_EQ(lines[1].hits[0].url, "https://x/");
  EXPECT_EQ(historyKeywords(rows, {}, 5, nullptr)[0].monthDays, std::nullopt);
}

TEST(HistoryTexts, ABrowserIsSentOnlyToAnAbsoluteWebAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.example.com/a?b=1#c", "https://www.example.com/a?b=1#c"},
      {"HTTP://Example.com/", "HTTP://Example.com/"},
      {"http://x.example/装修 a", "http://x.example/%E8%A3%85%E4%BF%AE%20a"},
      {"http://x.example/\t\x7f", "http://x.example/%09%7F"},
      {"javascript:alert(1)", ""},
      {"JavaScript:void(0)", ""},
      {"/link?url=abc", ""},
      {"//x.example/", ""},
      {"www.example.com", ""},
      {"ftp://x.example/", ""},
      {"https://", ""},
      {"http:///path", ""},
      {"", ""},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(browserUrlOf(url), expected) << url;
}

TEST(HistoryTexts, TheReportRangeIsCheckedAgainstTodayAndTheCalendar) {
  const BeijingDay today = *beijingDayOfText("2024-05-20");
  struct Case {
    const char* from;
    const char* to;
    const char* problem;
  };
  const Case cases[] = {
      {"2024-05-01", "2024-05-20", ""},
      {"2024-05-20", "2024-05-20", ""},
      {"2023-12-31", "2024-01-01", ""},
      {"2024-05-02", "2024-05-01", "开始日期晚于结束日期，请重新选择"},
      {"2024-05-01", "2024-05-21", "结束日期不能晚于今天（北京时间）"},
      {"2024-05-25", "2024-05-21", "开始日期晚于结束日期，请重新选择"},
      {"2024-02-30", "2024-05-01", "日期无效，请重新选择"},
      {"2024-05-01", "", "日期无效，请重新选择"},
  };
  for (const Case& c : cases) {
    const ReportRange range = reportRangeOf({c.from, c.to}, today);
    EXPECT_EQ(gbkToUtf8(range.problem), c.problem) << c.from << " " << c.to;
    if (range.problem.empty()) {
      EXPECT_EQ(beijingDateText(range.from), c.from);
      EXPECT_EQ(beijingDateText(range.to), c.to);
    }
  }
  EXPECT_EQ(gbkToUtf8(onTargetReportFileName(*beijingDayOfText("2024-05-01"), today)),
            "达标报表-20240501-20240520.csv");
}

TEST(HistoryTexts, TheExportNameHoldsTheEngineAndTheStartTime) {
  RunSummary run;
  run.engine = EngineKind::Mobile;
  run.startedAt = 1714527000;
  const std::string time = localTimeText(run.startedAt);  // "2024-05-01 01:30:00" in UTC
  const std::string expected = "百度手机-" + time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2) + "-" +
                               time.substr(11, 2) + time.substr(14, 2) + time.substr(17, 2) + ".csv";
  EXPECT_EQ(gbkToUtf8(csvFileNameFor(run)), expected);
}

}  // namespace
}  // namespace zv
