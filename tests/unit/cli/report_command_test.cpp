/*
 * Checks how the argument lists of the two report commands become either options to run with, a
 * help request or a usage error. The current day and the default target are passed into the first
 * parser, so its defaults and its check against today do not depend on the clock. Tables of bad
 * input pair arguments with their message; the first table compares the whole text, the second
 * only its beginning.
 */
#include "cli/report_command.h"

#include <gtest/gtest.h>

namespace zv::cli {
namespace {

const BeijingDay kToday = *beijingDayOfText("2024-05-17");

TEST(ReportCommandLine, TheRangeIsThisMonthUpToTodayUnlessGiven) {
  // The last argument is the target used when no --target is given; the third parse below passes
  // 10 as well but gets 20 from its option.
  const ReportCommandLine line = parseReportCommandLine({}, kToday, 10);
  ASSERT_EQ(line.action, ReportCommandLine::Action::run) << line.error;
  EXPECT_EQ(beijingDateText(line.options.from), "2024-05-01");
  EXPECT_EQ(line.options.to, kToday);
  EXPECT_EQ(line.options.format, ReportFormat::csv);
  EXPECT_EQ(line.options.target, 10);
  EXPECT_TRUE(line.options.outFile.empty());

  // Only --to: the month of that day.
  const ReportCommandLine april = parseReportCommandLine({"--to", "2024-04-20"}, kToday, 10);
  EXPECT_EQ(beijingDateText(april.options.from), "2024-04-01");

  // Mixes the two ways to give a value, --from=VALUE and --to VALUE, with the short names -f and
  // -o.
  const ReportCommandLine given = parseReportCommandLine(
      {"--from=2024-02-28", "--to", "2024-03-01", "-f", "jsonl", "-o", "out.jsonl", "--target", "20"}, kToday,
      10);
  ASSERT_EQ(given.action, ReportCommandLine::Action::run) << given.error;
  // Days subtract to a count of days: February 28 to 29 to March 1 is two steps, where a common
  // year would give one.
  EXPECT_EQ(given.options.to - given.options.from, 2);  // 2024 is a leap year
  EXPECT_EQ(given.options.format, ReportFormat::jsonl);
  EXPECT_EQ(given.options.outFile, "out.jsonl");
  EXPECT_EQ(given.options.target, 20);
  EXPECT_EQ(parseReportCommandLine({"--help"}, kToday, 10).action, ReportCommandLine::Action::help);
}

TEST(ReportCommandLine, BadInputIsRefusedWithAClearMessage) {
  // The defaults take part in the checks: --from 2024-06-01 alone is refused as backwards, because
  // the end has already become today, 2024-05-17. 2023-02-29 has the right shape but is no day of
  // the calendar, and 0 and 51 lie just outside the allowed 1 to 50.
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--from", "2024-05-10", "--to", "2024-05-01"},
       "the range runs backwards: --from 2024-05-10 is after --to 2024-05-01"},
      {{"--to", "2024-05-18"},
       "the range ends after today: --to 2024-05-18, today is 2024-05-17 (Beijing time)"},
      {{"--from", "2024-06-01"}, "the range runs backwards: --from 2024-06-01 is after --to 2024-05-17"},
      {{"--from", "2023-02-29"}, "invalid value '2023-02-29' for --from (a date YYYY-MM-DD)"},
      {{"--to", "17.5.2024"}, "invalid value '17.5.2024' for --to (a date YYYY-MM-DD)"},
      {{"--target", "0"}, "invalid value '0' for --target (a whole number from 1 to 50)"},
      {{"--target=51"}, "invalid value '51' for --target (a whole number from 1 to 50)"},
      {{"-f", "tsv"}, "invalid value 'tsv' for --format (csv or jsonl)"},
      {{"--from"}, "--from needs a value"},
      {{"--engine", "pc"}, "unknown option '--engine'"},
      {{"list.txt"}, "unknown option 'list.txt'"},
  };
  for (const auto& c : cases) {
    const ReportCommandLine line = parseReportCommandLine(c.arguments, kToday, 10);
    EXPECT_EQ(line.action, ReportCommandLine::Action::usageError) << c.error;
    EXPECT_EQ(line.error, c.error);
  }
}

TEST(CompetitorReportCommandLine, TakesARunAndRefusesAnythingElseClearly) {
  const CompetitorReportCommandLine good =
      parseCompetitorReportCommandLine({"--run", "12", "-f", "jsonl", "-o", "t"});
  ASSERT_EQ(good.action, CompetitorReportCommandLine::Action::run) << good.error;
  EXPECT_EQ(good.run, 12);
  EXPECT_EQ(good.format, ReportFormat::jsonl);
  EXPECT_EQ(good.outFile, "t");
  EXPECT_EQ(parseCompetitorReportCommandLine({"--run=7"}).format, ReportFormat::csv);
  EXPECT_EQ(parseCompetitorReportCommandLine({"-h"}).action, CompetitorReportCommandLine::Action::help);
  // Run ids start at 1, so 0 and -3 are refused, and -3 is taken as the value of --run, not as an
  // option. The twenty nines exceed what 64 bits can hold and must give an error instead of a
  // wrapped number. --from belongs to the other report and is unknown here.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{}, "report competitors needs --run ID"},
      {{"--run", "abc"}, "invalid value 'abc' for --run"},
      {{"--run", "0"}, "invalid value '0' for --run"},
      {{"--run", "-3"}, "invalid value '-3' for --run"},
      {{"--run", "99999999999999999999"}, "invalid value '99999999999999999999' for --run"},
      {{"--run"}, "--run needs a value"},
      {{"--run", "1", "-f", "xml"}, "invalid value 'xml' for --format"},
      {{"--run", "1", "--from", "2024-01-01"}, "unknown option '--from'"},
  };
  for (const auto& c : cases) {
    const CompetitorReportCommandLine line = parseCompetitorReportCommandLine(c.arguments);
    EXPECT_EQ(line.action, CompetitorReportCommandLine::Action::usageError) << c.message;
    // Only as many characters as the table gives are compared, so an error may go on after them; a
    // shorter one still fails.
    EXPECT_EQ(line.error.substr(0, c.message.size()), c.message) << line.error;
  }
}

}  // namespace
}  // namespace zv::cli
