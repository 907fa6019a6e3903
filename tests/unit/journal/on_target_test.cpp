/*
 * Tests how journalled search runs become per-keyword on-target figures, and how those figures are
 * written as CSV and JSONL. The fixture records attempts through a real journal in a temporary
 * directory, then rewrites each run's start time in the database so that runs fall on chosen
 * Beijing days. The report is then read back through the same journal object. Date conversion and
 * report writing are tested without a journal.
 */
#include "journal/on_target.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// 2024-05-01 00:00 in Beijing is 2024-04-30 16:00 UTC.
const BeijingDay kMay1 = *beijingDayOfText("2024-05-01");
const std::int64_t kMay1Start = 1714492800;

// Splits an absolute position into a page and a place on it, ten to a page, both counted from 1:
// position 15 gives 14 / 10 + 1 = 2 and 14 % 10 + 1 = 5.
AttemptReport rankedAt(EngineKind engine, std::int32_t keyword, int position, const std::string& url = {},
                       const std::string& title = {}) {
  AttemptReport report{engine, keyword, 1, {CheckOutcome::ranked, {position}, 200, ""}};
  report.result.hits = {Hit{position, (position - 1) / 10 + 1, (position - 1) % 10 + 1, url, title}};
  return report;
}

AttemptReport notRankedAt(EngineKind engine, std::int32_t keyword) {
  return {engine, keyword, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
}

// Carries no positions, and its message is GBK, as the keywords are.
AttemptReport failedAt(EngineKind engine, std::int32_t keyword) {
  return {engine, keyword, 1, {CheckOutcome::failed, {}, 0, gbk("连接超时")}, false};
}

class OnTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = Journal::open(dir_.path().string());
    ASSERT_TRUE(journal_->usable()) << gbkToUtf8(journal_->message());
    // Attempts refer to these keywords by number counted from 1, so 1 is 装修 and 3 is 搬家. The
    // second one holds a comma and quotes.
    for (const char* keyword : {"装修", "a,\"b\"", "搬家"}) keywords_.append(gbk(keyword));
    list_ = journal_->storeList(keywords_);
  }

  // A run that started at `startedAt` (UTC seconds) with these attempts, ended in `state`.
  RunId run(std::int64_t startedAt, std::vector<AttemptReport> attempts, RunState state = RunState::finished,
            EngineKind engine = EngineKind::Pc) {
    const RunId id = journal_->beginRun(engine, "company", list_, std::int32_t(keywords_.size()));
    for (AttemptReport& attempt : attempts) journal_->record(id, std::move(attempt));
    journal_->endRun(id, state);
    // The run must be in the database before the second connection below changes it: an UPDATE
    // that matches no row still returns SQLITE_OK, so the run would silently keep its real start
    // time.
    journal_->flush();
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((dir_.path() / Journal::kFileName).string().c_str(), &db), SQLITE_OK);
    // The journal still has the same database open, so wait up to five seconds for a lock instead
    // of failing at once.
    sqlite3_busy_timeout(db, 5000);
    const std::string sql =
        "UPDATE run SET started_at = " + std::to_string(startedAt) + " WHERE id = " + std::to_string(id);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return id;
  }

  // The result points into `rows`, so it is valid only as long as that vector. Keywords are
  // compared as GBK bytes, and a missing row also fails the test.
  const KeywordOnTarget* row(const std::vector<KeywordOnTarget>& rows, const char* keyword,
                             EngineKind engine = EngineKind::Pc) {
    for (const KeywordOnTarget& r : rows) {
      if (r.keyword == gbk(keyword) && r.engine == engine) return &r;
    }
    ADD_FAILURE() << "no row for " << keyword;
    return nullptr;
  }

  // Declared before the journal, so it is destroyed after it and the directory outlives the open
  // database.
  test::TempDir dir_;
  std::unique_ptr<Journal> journal_;
  KeywordList keywords_;
  ListId list_ = 0;
};

TEST(BeijingDays, DatesAndTheDayBoundaryAtSixteenUtc) {
  EXPECT_EQ(beijingDateText(kMay1), "2024-05-01");
  EXPECT_EQ(beijingDayOf(kMay1Start), kMay1);
  EXPECT_EQ(beijingDayOf(kMay1Start - 1), kMay1 - 1);
  EXPECT_EQ(beijingDayStart(kMay1), kMay1Start);
  EXPECT_EQ(firstDayOfMonth(kMay1 + 30), kMay1);  // May 31st
  // The day before March 1st is the leap day, February 29th, which must go back to February 1st.
  EXPECT_EQ(beijingDateText(firstDayOfMonth(*beijingDayOfText("2024-03-01") - 1)), "2024-02-01");
  for (const char* bad :
       {"2023-02-29", "2024-13-01", "2024-5-01", "2024/05/01", "", "2024-05-01x", "abcd-ef-gh"}) {
    EXPECT_FALSE(beijingDayOfText(bad)) << bad;
  }
  EXPECT_EQ(beijingDateText(*beijingDayOfText("2024-02-29")), "2024-02-29");
}

TEST_F(OnTargetTest, TheLastFinishedRunOfABeijingDayDecidesAndFailuresCountApart) {
  const EngineKind pc = EngineKind::Pc;
  const std::int64_t hour = 3600;
  // May 1st, 10:00 Beijing: 装修 on target, the second off, 搬家 fails.
  const RunId first = run(kMay1Start + 10 * hour, {rankedAt(pc, 1, 3, "https://a.example/1", "First"),
                                                   rankedAt(pc, 2, 15), failedAt(pc, 3)});
  // May 1st, 23:59:59 Beijing (15:59:59 UTC), the day's last run: the two turn around.
  run(kMay1Start + 24 * hour - 1, {notRankedAt(pc, 1), rankedAt(pc, 2, 8), failedAt(pc, 3)});
  // 16:00 UTC is May 2nd in Beijing.
  run(kMay1Start + 24 * hour, {rankedAt(pc, 1, 2), rankedAt(pc, 2, 9), failedAt(pc, 3)});
  // May 3rd: the last finished run; a stopped run after it does not count.
  run(kMay1Start + 50 * hour, {rankedAt(pc, 1, 5, "https://a.example/5?x=1", "Fifth, \"quoted\""),
                               notRankedAt(pc, 2), rankedAt(pc, 3, 1)});
  // This starts at 12:00 on May 3rd, ten hours after the finished run. If it counted, 装修 would
  // drop to one day and a streak of 0.
  run(kMay1Start + 60 * hour, {notRankedAt(pc, 1), notRankedAt(pc, 2), notRankedAt(pc, 3)},
      RunState::stopped);
  // The mobile engine is a keyword of its own.
  run(kMay1Start + 11 * hour, {rankedAt(EngineKind::Mobile, 1, 11)}, RunState::finished, EngineKind::Mobile);

  // Both ends of the range are included: the third day, `kMay1 + 2`, supplies the final results.
  const std::vector<KeywordOnTarget> rows = journal_->onTargetReport(kMay1, kMay1 + 2, 10);
  // Every keyword of the lists checked in the range, PC first.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2].engine, pc);
  EXPECT_EQ(rows[3].engine, EngineKind::Mobile);
  // No mobile run tried this keyword, yet it has a row because it is in the list; its last day
  // stays empty.
  EXPECT_FALSE(row(rows, "搬家", EngineKind::Mobile)->lastDay);
  struct Expected {
    const char* keyword;
    int days;
    std::optional<BeijingDay> first;
    int streak;
    int best;
    std::string url, title;
  };
  // 装修 is off on May 1st, then at 2 and 5: two days, first on May 2nd, streak 2. The second
  // keyword is at 8 and 9, then off: two days, but streak 0 and best position 0. 搬家 fails twice,
  // then ranks 1.
  const Expected expected[] = {
      {"装修", 2, kMay1 + 1, 2, 5, "https://a.example/5?x=1", "Fifth, \"quoted\""},
      {"a,\"b\"", 2, kMay1, 0, 0, "", ""},
      {"搬家", 1, kMay1 + 2, 1, 1, "", ""},
  };
  for (const Expected& e : expected) {
    const KeywordOnTarget* r = row(rows, e.keyword);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->daysOnTarget, e.days) << e.keyword;
    EXPECT_EQ(r->firstDayOnTarget, e.first) << e.keyword;
    EXPECT_EQ(r->streak, e.streak) << e.keyword;
    EXPECT_EQ(r->lastDay, kMay1 + 2) << e.keyword;
    EXPECT_EQ(r->bestPosition, e.best) << e.keyword;
    EXPECT_EQ(r->url, e.url) << e.keyword;
    EXPECT_EQ(r->title, e.title) << e.keyword;
  }
  const KeywordOnTarget* mobile = row(rows, "装修", EngineKind::Mobile);
  ASSERT_NE(mobile, nullptr);
  // Position 11 misses a target of 10, but is still reported as the best position.
  EXPECT_EQ(mobile->daysOnTarget, 0);
  EXPECT_EQ(mobile->bestPosition, 11);
  // With a target of 20 it is on target.
  EXPECT_EQ(row(journal_->onTargetReport(kMay1, kMay1, 20), "装修", EngineKind::Mobile)->daysOnTarget, 1);

  // A range that leaves May 1st out; the hits of the range's last day.
  const std::vector<KeywordOnTarget> later = journal_->onTargetReport(kMay1 + 1, kMay1 + 1, 10);
  EXPECT_EQ(row(later, "a,\"b\"")->daysOnTarget, 1);
  // The first day is looked for only within the range, so the hit on May 1st does not show.
  EXPECT_EQ(row(later, "a,\"b\"")->firstDayOnTarget, kMay1 + 1);
  EXPECT_EQ(row(later, "装修")->bestPosition, 2);
  // A reversed range gives no rows, and neither does one that ends before the first run.
  EXPECT_EQ(journal_->onTargetReport(kMay1 + 2, kMay1, 10).size(), 0u);
  EXPECT_EQ(journal_->onTargetReport(kMay1 - 9, kMay1 - 1, 10).size(), 0u);

  // 上词率: the first run had one of two final keywords on target; its failed one is apart.
  const std::vector<RunOnTarget> runs = journal_->runsOnTarget(10);
  ASSERT_EQ(runs.size(), 5u);  // the finished ones
  const auto firstRun =
      std::find_if(runs.begin(), runs.end(), [&](const RunOnTarget& r) { return r.run == first; });
  ASSERT_NE(firstRun, runs.end());
  // Positions 3 and 15 are the two final results and only 3 is within 10, so the rate is 1 / 2.
  // Counting the failure as well would give 33.3%.
  EXPECT_EQ(firstRun->onTarget, 1);
  EXPECT_EQ(firstRun->finals, 2);
  EXPECT_EQ(firstRun->failed, 1);
  EXPECT_EQ(rateText(*firstRun), "50.0%");
  // With no final results there is no rate, so the text is empty rather than a percentage.
  EXPECT_EQ(rateText(RunOnTarget{}), "");
}

TEST(OnTargetReport, CsvIsUtf8WithAByteOrderMarkAndQuotedFieldsAndJsonlHasTheSameFields) {
  // The streak (2) and the last day are set here but appear in neither output format.
  KeywordOnTarget ranked{
      gbk("装修,公司"), EngineKind::Pc, 3, kMay1, 2, kMay1 + 2, 4, "https://a.example/?q=\"x\"",
      "标题 \"一\""};
  KeywordOnTarget never{gbk(""), EngineKind::Mobile};
  std::string csv;
  ASSERT_TRUE(writeOnTargetReport({ranked, never}, 10, ReportFormat::csv, [&](std::string_view line) {
    csv += line;
    return true;
  }));
  // Fields with a comma or a quote are wrapped in quotes, and inner quotes are doubled. In the
  // second row the unset date and the position 0 become blank, while zero days is still written as
  // 0.
  EXPECT_EQ(
      csv,
      "\xEF\xBB\xBF"
      "关键词,引擎,目标排名,达标天数,首次达标日期,最后一天最好排名,标题,网址\r\n"
      "\"装修,公司\",百度PC,10,3,2024-05-01,4,\"标题 \"\"一\"\"\",\"https://a.example/?q=\"\"x\"\"\"\r\n"
      ",百度手机,10,0,,,,\r\n");
  std::string jsonl;
  ASSERT_TRUE(writeOnTargetReport({ranked}, 10, ReportFormat::jsonl, [&](std::string_view line) {
    jsonl += line;
    return true;
  }));
  // Here the engine is a short code instead of the CSV's label, quotes are escaped with a
  // backslash, and the line ends in a bare \n.
  EXPECT_EQ(jsonl,
            "{\"keyword\":\"装修,公司\",\"engine\":\"pc\",\"target\":10,\"days_on_target\":3,"
            "\"first_day_on_target\":\"2024-05-01\",\"best_position\":4,\"title\":\"标题 \\\"一\\\"\","
            "\"url\":\"https://a.example/?q=\\\"x\\\"\"}\n");
  // A write that fails stops the report.
  int writes = 0;
  EXPECT_FALSE(writeOnTargetReport({ranked, never}, 10, ReportFormat::csv, [&](std::string_view) {
    ++writes;
    return false;
  }));
  // The first refused write ends the report, so the callback is not called again for the remaining
  // output.
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace zv
