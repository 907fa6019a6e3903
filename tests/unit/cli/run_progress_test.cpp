/*
 * Follows a run's progress from single attempts to what the user sees: a tally turns attempt
 * reports into figures per engine, text functions format such figures, and a status line decides
 * when a text is written. Time points and elapsed seconds are passed in, so nothing here has to
 * wait. Status line output goes to a temporary file and is compared byte by byte, escape sequences
 * included.
 */
#include "cli/run_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zv::cli {
namespace {

// willRetry marks an attempt that is not the keyword's last. The separate flag given to
// attemptEnded tells whether a record was written for it.
AttemptReport attempt(EngineKind engine, std::int32_t keyword, CheckOutcome outcome, bool willRetry = false) {
  AttemptReport report;
  report.engine = engine;
  report.keywordIndex = keyword;
  report.result.outcome = outcome;
  report.willRetry = willRetry;
  return report;
}

TEST(RunTally, CountsWhatWaitsAsFailedOrBlockedUntilItEndsFinal) {
  RunTally tally;
  // The 4 is the count checked at the start. Attempts that will be retried do not raise it, so it
  // is still 4 after the three below.
  tally.begin(EngineKind::Pc, 10, 4);
  tally.begin(EngineKind::Mobile, 10, 0);
  tally.attemptEnded(attempt(EngineKind::Pc, 5, CheckOutcome::failed, true), false);
  tally.attemptEnded(attempt(EngineKind::Pc, 6, CheckOutcome::blocked, true), false);
  tally.attemptEnded(attempt(EngineKind::Pc, 7, CheckOutcome::unparsed, true), false);
  EngineFigures pc = tally.figures(EngineKind::Pc);
  EXPECT_EQ(pc.checked, 4);
  EXPECT_EQ(pc.failed, 2);  // failed and unparsed
  EXPECT_EQ(pc.blocked, 1);

  // Keyword 5 is blocked on its retry, then ranked; 6 stays blocked for good and is written.
  tally.attemptEnded(attempt(EngineKind::Pc, 5, CheckOutcome::blocked, true), false);
  // Keyword 5 has moved from failed to blocked instead of being counted in both: only 7 is left as
  // failed, while 5 and 6 are blocked.
  pc = tally.figures(EngineKind::Pc);
  EXPECT_EQ(pc.failed, 1);
  EXPECT_EQ(pc.blocked, 2);
  tally.attemptEnded(attempt(EngineKind::Pc, 5, CheckOutcome::ranked), true);
  tally.attemptEnded(attempt(EngineKind::Pc, 6, CheckOutcome::blocked), true);
  tally.attemptEnded(attempt(EngineKind::Mobile, 1, CheckOutcome::not_ranked), true);
  // Two final attempts bring checked from 4 to 6. Keyword 5 has left blocked for ranked, 6 stays
  // there as its final outcome, and 7 still waits as failed.
  pc = tally.figures(EngineKind::Pc);
  EXPECT_EQ(pc.checked, 6);
  EXPECT_EQ(pc.ranked, 1);
  EXPECT_EQ(pc.failed, 1);
  EXPECT_EQ(pc.blocked, 1);
  EXPECT_EQ(tally.figures(EngineKind::Mobile).checked, 1);
  EXPECT_EQ(tally.figures(EngineKind::Mobile).failed, 0);
  EXPECT_EQ(tally.writtenThisRun(), 3);
}

TEST(RunProgress, TextsGiveCountsRateAndTimeLeft) {
  // Fractions of a second are dropped from 59.4. 187 is 3 minutes and 7 seconds with the seconds
  // padded to two digits, and 3720 is 62 minutes, shown without seconds.
  EXPECT_EQ(shortDuration(0), "0s");
  EXPECT_EQ(shortDuration(59.4), "59s");
  EXPECT_EQ(shortDuration(187), "3m07s");
  EXPECT_EQ(shortDuration(3720), "1h02m");
  // The numbers are checked, total, ranked, failed and blocked. The progress text adds up failed
  // and blocked over the engines, here 2 + 0 and 1 + 0.
  const std::vector<EngineFigures> engines = {{EngineKind::Pc, 120, 500, 40, 2, 1},
                                              {EngineKind::Mobile, 80, 500, 30, 0, 0}};
  // 200 keywords in 10 s: 20 a second, 800 left.
  EXPECT_EQ(progressText(engines, 200, 10, 0, false),
            "pc 120/500  mobile 80/500  20.0 keywords/s  40s left  failed 2  blocked 1");
  // With nothing done in no time the rate must print as 0.0 without a division by zero, and the
  // time left is unknown. The final flag adds the notice that no proxy is usable.
  EXPECT_EQ(progressText(engines, 0, 0, 0, true),
            "pc 120/500  mobile 80/500  0.0 keywords/s  ? left  failed 2  blocked 1  所有代理都不可用");
  // Once the site's limit is known, the rate its pace allows.
  EXPECT_EQ(progressText(engines, 200, 10, 11.6, true),
            "pc 120/500  mobile 80/500  20.0 keywords/s  40s left  failed 2  blocked 1  约每秒12次  "
            "所有代理都不可用");
  EXPECT_EQ(summaryText(engines, 200, 10),
            "pc 120/500 checked, 40 ranked  mobile 80/500 checked, 30 ranked  in 10s, 20.0 keywords/s");
}

TEST(RunProgress, TheViewKeepsTheSitesRateForTheLine) {
  CommandRunView view(6, false);
  EXPECT_EQ(view.siteRate(), 0);
  RunProgress progress;
  progress.siteRate = 7.5;
  // refresh both answers with the thread count given to the constructor and stores the rate from
  // the progress, which siteRate returns afterwards.
  const RunView::Reading reading = view.refresh(EngineKind::Mobile, RunView::Phase::goesOn, progress);
  EXPECT_TRUE(reading.open);
  EXPECT_EQ(reading.threads, 6);
  EXPECT_EQ(view.siteRate(), 7.5);
}

// What a StatusLine wrote into a file.
std::string written(std::FILE* file) {
  // C streams need a flush or a reposition between writing and reading; the rewind also moves back
  // to the start so that the whole output is read.
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

TEST(StatusLine, RedrawsInPlaceOnATerminalAndClearsItForMessages) {
  std::FILE* file = std::tmpfile();
  // The flags say whether the output is a terminal and whether progress is shown. On a terminal
  // the ten seconds do not hold back drawing, as "two" appears after 20 ms.
  StatusLine line(file, true, true, std::chrono::seconds(10));
  const auto start = std::chrono::steady_clock::now();
  line.progress("one", start);
  line.progress("too soon", start + std::chrono::milliseconds(10));
  line.message("note");
  line.progress("two", start + std::chrono::milliseconds(20));  // drawn again at once after a message
  line.finish();
  // \r goes to the start of the line and \033[K erases to its end. The message erases "one" before
  // writing itself with a line end, and finish leaves an empty line behind.
  EXPECT_EQ(written(file), "\r\033[Kone\r\033[Knote\n\r\033[Ktwo\r\033[K");
  std::fclose(file);
}

TEST(StatusLine, WritesAPlainLineEachIntervalElsewhere) {
  std::FILE* file = std::tmpfile();
  StatusLine line(file, false, true, std::chrono::seconds(10));
  const auto start = std::chrono::steady_clock::now();
  // The first call only starts the interval and writes nothing. "at 10" is due and restarts it, so
  // "at 15" is dropped after 5 seconds and "at 21" is written after 11.
  line.progress("at 0", start);
  line.progress("at 9", start + std::chrono::seconds(9));
  line.progress("at 10", start + std::chrono::seconds(10));
  line.progress("at 15", start + std::chrono::seconds(15));
  line.progress("at 21", start + std::chrono::seconds(21));
  line.message("note");
  line.finish();
  EXPECT_EQ(written(file), "at 10\nat 21\nnote\n");

  std::FILE* quiet = std::tmpfile();
  // Progress is switched off here although the output counts as a terminal. Messages still come
  // through, without an erase sequence because no line was drawn.
  StatusLine hidden(quiet, true, false, std::chrono::seconds(10));
  hidden.progress("never", start);
  hidden.message("still said");
  hidden.finish();
  EXPECT_EQ(written(quiet), "still said\n");
  std::fclose(quiet);
  std::fclose(file);
}

}  // namespace
}  // namespace zv::cli
