// The competitor table of a run and the named competitors, on a small history made by hand.
#include "journal/competitors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// A page of a keyword: its blocks' hosts, and those of them that are ours (positions on the page, from 1).
AttemptReport pageOf(std::int32_t keyword, std::vector<std::string> hosts, BlockPositions ours = {},
                     int blocksBefore = 0) {
  AttemptReport report{EngineKind::Pc, keyword, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
  if (!ours.empty()) {
    report.result.outcome = CheckOutcome::ranked;
    for (const std::int32_t position : ours) report.result.positions.push_back(blocksBefore + position);
  }
  report.result.blocks = int(hosts.size());
  report.result.blockHosts = std::move(hosts);
  report.result.blocksBefore = blocksBefore;
  return report;
}

const CompetitorRow* rowOf(const CompetitorTable& table, const std::string& host) {
  const auto found = std::find_if(table.rows.begin(), table.rows.end(),
                                  [&](const CompetitorRow& row) { return row.host == host; });
  return found == table.rows.end() ? nullptr : &*found;
}

std::vector<std::string> hostsOf(const CompetitorTable& table) {
  std::vector<std::string> hosts;
  for (const CompetitorRow& row : table.rows) hosts.push_back(row.host);
  return hosts;
}

class CompetitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    journal_ = Journal::open(dir_.path().string());
    ASSERT_TRUE(journal_->usable());
    KeywordList keywords;
    for (const char* keyword : {"k1", "k2", "k3"}) keywords.append(keyword);
    list_ = journal_->storeList(keywords);
    // Before: a, b and c share the first two keywords; the third had no results.
    before_ = journal_->beginRun(EngineKind::Pc, "c", list_, 3);
    journal_->record(before_, pageOf(1, {"a.cn", "b.cn", "c.cn"}));
    journal_->record(before_, pageOf(2, {"b.cn", "a.cn"}));
    journal_->record(before_, pageOf(3, {}));
    journal_->endRun(before_, RunState::finished);
    // Runs that are not the one before: another engine, and a stopped run of the same engine.
    const RunId mobile = journal_->beginRun(EngineKind::Mobile, "c", list_, 3);
    AttemptReport mobilePage = pageOf(1, {"z.cn"});
    mobilePage.engine = EngineKind::Mobile;
    journal_->record(mobile, mobilePage);
    journal_->endRun(mobile, RunState::finished);
    const RunId stopped = journal_->beginRun(EngineKind::Pc, "c", list_, 3);
    journal_->record(stopped, pageOf(1, {"z.cn"}));
    journal_->endRun(stopped, RunState::stopped);
    // Now: keyword 1 holds a twice and ours third; keyword 2's first page leads on to the second, where
    // a and ours stand beyond the top 10; keyword 3 has a block without an address.
    now_ = journal_->beginRun(EngineKind::Pc, "c", list_, 3);
    journal_->record(now_, pageOf(1, {"b.cn", "a.cn", "ours.cn", "a.cn"}, {3}));
    AttemptReport first =
        pageOf(2, {"c.cn", "d.cn", "e.cn", "f.cn", "g.cn", "h.cn", "i.cn", "j.cn", "k.cn", "l.cn"});
    first.goesOnToNextPage = true;
    journal_->record(now_, first);
    AttemptReport second = pageOf(2, {"a.cn", "ours.cn"}, {2}, 10);
    second.page = 2;
    journal_->record(now_, second);
    journal_->record(now_, pageOf(3, {"c.cn", "", "a.cn"}));
    journal_->endRun(now_, RunState::finished);
  }

  test::TempDir dir_;
  std::unique_ptr<Journal> journal_;
  ListId list_ = 0;
  RunId before_ = 0, now_ = 0;
};

TEST_F(CompetitorTest, HostsAreRankedByKeywordsInTheTopTenAgainstTheRunBefore) {
  const std::optional<CompetitorTable> table = journal_->competitorTable(now_);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->previousRun, before_);
  // Most keywords first, then the better average, then the name; nothing beyond position 10.
  EXPECT_EQ(hostsOf(*table),
            (std::vector<std::string>{"c.cn", "a.cn", "b.cn", "d.cn", "e.cn", "ours.cn", "f.cn", "g.cn",
                                      "h.cn", "i.cn", "j.cn", "k.cn", "l.cn"}));
  const struct {
    std::string host;
    int keywords;
    double average;
    std::optional<int> previous;
    std::string change;
    bool ours;
  } expected[] = {
      {"c.cn", 2, 1.0, 1, "+1", false},  // 1 and 1, before only keyword 1
      {"a.cn", 2, 2.5, 2, "0", false},   // keyword 1 counts once, at its best (2)
      {"b.cn", 1, 1.0, 2, "-1", false},
      {"ours.cn", 1, 3.0, 0, "新", true},  // ours, also at 12 on keyword 2's second page
      {"l.cn", 1, 10.0, 0, "新", false},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.host);
    const CompetitorRow* row = rowOf(*table, e.host);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->keywords, e.keywords);
    EXPECT_DOUBLE_EQ(row->averageBest, e.average);
    EXPECT_EQ(row->previousKeywords, e.previous);
    EXPECT_EQ(gbkToUtf8(competitorChangeText(*row)), e.change);
    EXPECT_EQ(row->ours, e.ours);
    EXPECT_FALSE(row->named);
  }
  EXPECT_DOUBLE_EQ(*rowOf(*table, "b.cn")->previousAverageBest, 1.5);
  EXPECT_FALSE(rowOf(*table, "ours.cn")->previousAverageBest);

  // The first run has none before it; an unknown run has no table.
  const std::optional<CompetitorTable> first = journal_->competitorTable(before_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->previousRun, 0);
  EXPECT_EQ(hostsOf(*first), (std::vector<std::string>{"a.cn", "b.cn", "c.cn"}));
  EXPECT_FALSE(first->rows[0].previousKeywords);
  EXPECT_EQ(competitorChangeText(first->rows[0]), "");
  EXPECT_FALSE(journal_->competitorTable(now_ + 100));
}

TEST_F(CompetitorTest, ACompetitorNamedAfterTheRunsHasTheirHistory) {
  EXPECT_TRUE(journal_->addCompetitor(" D.cn "));
  EXPECT_TRUE(journal_->addCompetitor("nowhere.cn"));
  EXPECT_TRUE(journal_->addCompetitor("d.cn"));  // named already: stays once
  EXPECT_FALSE(journal_->addCompetitor("https://d.cn/"));
  EXPECT_EQ(journal_->competitors(), (std::vector<std::string>{"d.cn", "nowhere.cn"}));

  EXPECT_EQ(journal_->competitorPositions(now_, "d.cn"), (std::vector<int>{kNotOnPages, 2, kNotOnPages}));
  EXPECT_EQ(journal_->competitorPositions(before_, "a.cn"), (std::vector<int>{1, 2, kNoPages}));
  // The chart's line: a point per run of the list on the engine, stopped ones included, as ours.
  const std::vector<PositionPoint> series = journal_->competitorSeries("a.cn", list_, EngineKind::Pc, 2);
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].run, before_);
  EXPECT_TRUE(series[0].checked);
  EXPECT_EQ(series[0].bestPosition, 2);
  EXPECT_FALSE(series[1].checked);  // the stopped run kept no page of keyword 2
  EXPECT_EQ(series[2].bestPosition, 11);

  const std::optional<CompetitorTable> table = journal_->competitorTable(now_);
  ASSERT_TRUE(table);
  EXPECT_TRUE(rowOf(*table, "d.cn")->named);
  const CompetitorRow* nowhere = rowOf(*table, "nowhere.cn");
  ASSERT_NE(nowhere, nullptr) << "a named host is listed without any block";
  EXPECT_TRUE(nowhere->named);
  EXPECT_EQ(nowhere->keywords, 0);
  EXPECT_EQ(table->rows.back().host, "nowhere.cn");

  EXPECT_TRUE(journal_->removeCompetitor("NOWHERE.cn"));
  EXPECT_FALSE(journal_->removeCompetitor("nowhere.cn"));
  EXPECT_FALSE(rowOf(*journal_->competitorTable(now_), "nowhere.cn"));
}

TEST(CompetitorHost, TakesAHostAloneAndSaysWhatIsWrongWithAnythingElse) {
  const struct {
    std::string_view written;
    std::string_view host;
    HostProblem problem;
  } cases[] = {
      {"www.Example.com", "www.example.com", HostProblem::none},
      {"  a-b_c.cn\t", "a-b_c.cn", HostProblem::none},
      {"例子.中国", "例子.中国", HostProblem::none},
      {"", "", HostProblem::empty},
      {"   ", "", HostProblem::empty},
      {"https://www.example.com", "", HostProblem::scheme},
      {"//www.example.com", "", HostProblem::scheme},
      {"www.example.com/page", "", HostProblem::path},
      {"www.example.com?x=1", "", HostProblem::path},
      {"www.example .com", "", HostProblem::blank},
      {"www.example.com:8080", "", HostProblem::port},
      {"user@www.example.com", "", HostProblem::character},
      {"..example.com", "", HostProblem::character},
      {"example.com.", "", HostProblem::character},
  };
  for (const auto& c : cases) {
    const CheckedHost checked = checkCompetitorHost(c.written);
    EXPECT_EQ(checked.host, c.host) << c.written;
    EXPECT_EQ(checked.problem, c.problem) << c.written;
    EXPECT_EQ(hostProblemText(c.problem).empty(), c.problem == HostProblem::none) << c.written;
    EXPECT_EQ(hostProblemMessage(c.problem).empty(), c.problem == HostProblem::none) << c.written;
  }
  EXPECT_NE(hostProblemText(HostProblem::scheme).find("without a scheme"), std::string::npos);
}

TEST(CompetitorTableText, IsCsvWithAByteOrderMarkOrJsonLines) {
  CompetitorTable table;
  CompetitorRow first{"a,b.cn", 3, 1.25, 1, 2.0, true, false};
  CompetitorRow named{"n.cn", 0, 0, 0, std::nullopt, false, true};
  table.rows = {first, named};
  std::string csv;
  ASSERT_TRUE(writeCompetitorTable(table, ReportFormat::csv, [&](std::string_view line) {
    csv += line;
    return true;
  }));
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "排名,域名,前10关键词数,平均最好排名,变化,上次关键词数,我方,已关注\r\n"
            "1,\"a,b.cn\",3,1.3,+2,1,是,\r\n"
            "2,n.cn,0,,0,0,,是\r\n");
  std::string jsonl;
  ASSERT_TRUE(writeCompetitorTable(table, ReportFormat::jsonl, [&](std::string_view line) {
    jsonl += line;
    return true;
  }));
  EXPECT_EQ(jsonl,
            "{\"rank\":1,\"host\":\"a,b.cn\",\"keywords\":3,\"average_best_position\":1.3,\"change\":\"+2\","
            "\"previous_keywords\":1,\"ours\":true,\"named\":false}\n"
            "{\"rank\":2,\"host\":\"n.cn\",\"keywords\":0,\"average_best_position\":null,\"change\":\"0\","
            "\"previous_keywords\":0,\"ours\":false,\"named\":true}\n");
  int lines = 0;
  EXPECT_FALSE(writeCompetitorTable(table, ReportFormat::csv, [&](std::string_view) { return ++lines < 2; }));
  EXPECT_EQ(lines, 2) << "stops at the first line it could not write";
}

}  // namespace
}  // namespace zv
