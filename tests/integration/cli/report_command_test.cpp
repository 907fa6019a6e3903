// zelvoran-check report, run as the executable over a journal made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Runs "zelvoran-check report" as a child process and compares its output with a journal the test
// has written through the Journal class. A test opens the journal in an inner block, stores a
// keyword list, begins a run, records one attempt per keyword and ends the run. Leaving the block
// releases the journal before report() starts the child, and the two meet in the "data" directory
// under dir_. One test writes no journal, so that its absence can be checked.
class ReportCommand : public ::testing::Test {
 protected:
  test::ChildResult report(std::vector<std::string> arguments) {
    test::ChildOptions options;
    options.arguments = {ZELVORAN_CHECK_PATH, "report"};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {{"ZELVORAN_DATA_DIR", dir_.file("data")}, {"ZELVORAN_TARGET", ""}};
    return test::runChild(options);
  }

  test::TempDir dir_;
};

TEST_F(ReportCommand, PrintsEachKeywordsDaysOnTargetFromTheJournal) {
  {
    auto journal = Journal::open(dir_.file("data"));
    KeywordList keywords;
    // The order matters: the attempts recorded below refer to these keywords as 1 and 2.
    for (const char* keyword : {"北京装修", "上海装修"}) keywords.append(gbk(keyword));
    const ListId list = journal->storeList(keywords);
    const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 2);
    AttemptReport ranked{EngineKind::Pc, 1, 1, {CheckOutcome::ranked, {12}, 200, ""}};
    // The hit carries the title and address that the report prints beside position 12.
    ranked.result.hits = {Hit{12, 2, 2, "https://a.example/p", "标题"}};
    journal->record(run, ranked);
    journal->record(run, {EngineKind::Pc, 2, 1, {CheckOutcome::not_ranked, {}, 200, ""}});
    journal->endRun(run, RunState::finished);
  }
  // The report's dates are Beijing days, so the expected one comes from the same conversion and
  // not from the machine's time zone.
  const std::string today = beijingDateText(beijingDayOf(std::time(nullptr)));

  // Position 12 is within 20, so the first keyword has one day on target, starting today. The
  // unranked keyword still gets a line, with zeros and empty strings.
  const test::ChildResult jsonl = report({"-f", "jsonl", "--target", "20"});
  ASSERT_EQ(jsonl.exitStatus, 0) << jsonl.err;
  EXPECT_EQ(jsonl.out,
            "{\"keyword\":\"北京装修\",\"engine\":\"pc\",\"target\":20,\"days_on_target\":1,\"first_day_on_"
            "target\":\"" +
                today +
                "\",\"best_position\":12,\"title\":\"标题\",\"url\":\"https://a.example/p\"}\n"
                "{\"keyword\":\"上海装修\",\"engine\":\"pc\",\"target\":20,\"days_on_target\":0,\"first_day_"
                "on_target\":"
                "\"\",\"best_position\":0,\"title\":\"\",\"url\":\"\"}\n");

  // The default target (10) leaves position 12 off target; the CSV goes to the file.
  const std::string file = dir_.file("达标.csv");
  // With no -f the format is CSV. Position 12 misses the target of 10, so the days are 0 and the
  // first date is blank, yet the best position, title and address remain. A keyword without a
  // position has an empty cell here where JSONL has 0.
  const test::ChildResult csv = report({"-o", file});
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_TRUE(csv.out.empty());
  // Binary mode keeps the byte order mark and the CRLF endings, so the comparison is byte for
  // byte.
  std::ifstream written(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "\xEF\xBB\xBF"
            "关键词,引擎,目标排名,达标天数,首次达标日期,最后一天最好排名,标题,网址\r\n"
            "北京装修,百度PC,10,0,,12,标题,https://a.example/p\r\n"
            "上海装修,百度PC,10,0,,,,\r\n");
}

TEST_F(ReportCommand, BadInputAndAMissingJournalEndWithStatusOneAndAMessage) {
  // No journal exists in this test. The first four cases must still report their own mistake,
  // which shows that the arguments are judged before the journal is looked for; the last has no
  // arguments and gets as far as the missing journal.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--from", "2024-05-10", "--to", "2024-05-01"}, "the range runs backwards"},
      {{"--to", "2999-01-01"}, "the range ends after today"},
      {{"--target", "0"}, "invalid value '0' for --target"},
      {{"--from", "yesterday"}, "invalid value 'yesterday' for --from"},
      {{}, "no journal at "},
  };
  for (const auto& c : cases) {
    const test::ChildResult run = report(c.arguments);
    EXPECT_EQ(run.exitStatus, 1) << c.message;
    EXPECT_NE(run.err.find("zelvoran-check report: " + c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST_F(ReportCommand, PrintsARunsCompetitorsAndRefusesAnUnknownRun) {
  // Declared outside the block because the run's number is needed after the journal has been
  // released.
  RunId run = 0;
  {
    auto journal = Journal::open(dir_.file("data"));
    KeywordList keywords;
    keywords.append("k1");
    const ListId list = journal->storeList(keywords);
    run = journal->beginRun(EngineKind::Pc, "c", list, 1);
    AttemptReport page{EngineKind::Pc, 1, 1, {CheckOutcome::ranked, {2}, 200, ""}};
    // Order gives the rank: rival.cn comes first and averages 1.0, ours.cn second and averages
    // 2.0. The page's own position, 2, is that of ours.cn, the row marked 我方 below.
    page.result.blockHosts = {"rival.cn", "ours.cn"};
    journal->record(run, page);
    journal->endRun(run, RunState::finished);
    // This host is on no recorded page, so it comes last, with 0 keywords, a blank average and the
    // 已关注 mark.
    journal->addCompetitor("named.cn");
  }
  const test::ChildResult csv = report({"competitors", "--run", std::to_string(run)});
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "\xEF\xBB\xBF"
            "排名,域名,前10关键词数,平均最好排名,变化,上次关键词数,我方,已关注\r\n"
            "1,rival.cn,1,1.0,,,,\r\n"
            "2,ours.cn,1,2.0,,,是,\r\n"
            "3,named.cn,0,,,,,是\r\n");
  const std::string file = dir_.file("competitors.jsonl");
  // Uses the "--run=ID" spelling, where the CSV call above passes the number as a separate
  // argument.
  const test::ChildResult jsonl =
      report({"competitors", "--run=" + std::to_string(run), "-f", "jsonl", "-o", file});
  ASSERT_EQ(jsonl.exitStatus, 0) << jsonl.err;
  std::ifstream written(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  // Three newlines for three hosts: JSONL has no header line, so the first line is already
  // rival.cn.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(nlohmann::json::parse(text.substr(0, text.find('\n')))["host"], "rival.cn");

  // The journal holds a single run, so its number plus one is sure to be unknown.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"competitors", "--run", std::to_string(run + 1)},
       "the journal has no run " + std::to_string(run + 1)},
      {{"competitors", "--run", "x1"}, "invalid value 'x1' for --run"},
      {{"competitors"}, "report competitors needs --run ID"},
  };
  for (const auto& c : cases) {
    const test::ChildResult refused = report(c.arguments);
    EXPECT_EQ(refused.exitStatus, 1) << c.message;
    EXPECT_NE(refused.err.find("zelvoran-check report: " + c.message), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty());
  }
}

}  // namespace
}  // namespace zv
