/*
 * Drives the rank window through in-memory controls: a test clicks buttons or list rows and reads
 * back boxes, questions and opened addresses. The fixture gives the scheduler hooks for its
 * checks, threads and sleeps, so a test decides when a check may end. Handlers are bound before
 * the windows load, because loading already fills the boxes. The resume test builds the same parts
 * itself, adding a fake keeper that logs which kind of start was chosen.
 */
#include "app/rank_handlers.h"

#include <gtest/gtest.h>

#include "app/rank_panel.h"
#include "app/result_handlers.h"
#include "platform/settings.h"
#include "rank/run_keeper.h"
#include "results/open_result.h"
#include "results/result_rows.h"
#include "state/background_threads.h"
#include "support/fake_checks.h"
#include "support/fake_keeper.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// The hooks capture this fixture, so no scheduler thread may outlive it; TearDown therefore ends
// and waits for them.
class RankHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.companyName = gbk("某某科技");
    for (int i = 1; i <= 4; ++i) state.keywordList.append("kw" + std::to_string(i));
    SchedulerHooks hooks;
    hooks.check = checks.hook();
    // Run threads start in the fixture's own pool, which is what lets waitAll() wait for them.
    hooks.startThread = [this](std::function<void()> work) { return threads.start(work); };
    hooks.shuttingDown = [] { return false; };
    // The requested duration is dropped: the probe handles the sleep, so a test can wait for the
    // scheduler to reach it.
    hooks.sleep = [this](SchedulerWakeup& wakeup, std::uint64_t seen, std::chrono::milliseconds) {
      probe.sleep(wakeup, seen);
    };
    runs = rankRuns(controls, state, hooks);
    bindRankHandlers(controls, state, runs);
    // Keyword is opened first so that the first test can see it gone once Rank has loaded.
    controls.loadWindow(WindowId::Keyword, false);
    controls.loadWindow(WindowId::Rank, false);
  }
  // The order matters. Runs are told to end while their checks are still blocked, so a released
  // check finds its run stopped and takes no further keyword. Waiting before releaseAll() would
  // hang on a blocked check.
  void TearDown() override {
    state.pcRun.running = false;
    state.mobileRun.running = false;
    for (const auto& run : runs) run->stop();
    checks.releaseAll();
    threads.waitAll();
  }

  std::string box(const std::string& name) { return controls.text(WindowId::Rank, name); }

  MemoryControls controls;
  AppState state;
  BackgroundThreads threads;
  testing::BlockingChecks checks;
  testing::SleepProbe probe;
  RankRuns runs;
};

TEST_F(RankHandlersTest, OpeningTheWindowFillsTotalsAndCaption) {
  // Nothing is clicked here: all that is checked follows from loading the windows in SetUp.
  EXPECT_FALSE(controls.windowExists(WindowId::Keyword));
  // Both engines work through the same keyword list, hence four for each.
  EXPECT_EQ(box(rankPanel(EngineKind::Pc).totalBox), "4");
  EXPECT_EQ(box(rankPanel(EngineKind::Mobile).totalBox), "4");
  EXPECT_EQ(controls.caption(WindowId::Rank), "Zelvoran-" + gbk("某某科技"));
}

TEST_F(RankHandlersTest, ThreadCountButtonsStepByOneWithoutBounds) {
  struct Case {
    const char* before;
    bool faster;
    const char* after;
  };
  // Text is read as its leading number, and as 0 if it has none: "7x" gives 7 and then 8, "abc"
  // gives 0 and then -1 or 1. Slower takes one thread off even at 0, so negative counts do occur
  // in the box.
  const Case cases[] = {{"10", false, "9"},   {"10", true, "11"}, {"0", false, "-1"}, {"-1", false, "-2"},
                        {"abc", false, "-1"}, {"abc", true, "1"}, {"7x", true, "8"},  {"", true, "1"}};
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const RankPanel& panel = rankPanel(engine);
    for (const Case& c : cases) {
      controls.setText(WindowId::Rank, panel.threadBox, c.before);
      ASSERT_TRUE(controls.click(WindowId::Rank, c.faster ? panel.fasterButton : panel.slowerButton));
      EXPECT_EQ(box(panel.threadBox), c.after) << c.before << (c.faster ? " +1" : " -1");
    }
  }
}

TEST_F(RankHandlersTest, StartAndStopDriveTheirOwnEngine) {
  const RankPanel& pc = rankPanel(EngineKind::Pc);
  // Two threads for four keywords leave two keywords waiting, which Stop must keep from being
  // started.
  controls.setText(WindowId::Rank, pc.threadBox, "2");
  ASSERT_TRUE(controls.click(WindowId::Rank, pc.startButton));
  ASSERT_TRUE(checks.waitStarted(2));
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  EXPECT_TRUE(state.pcRun.running);
  EXPECT_FALSE(state.mobileRun.running);
  EXPECT_TRUE(controls.disabled(WindowId::Rank, pc.startButton));

  // Stop clears the flag at once, while both checks are still blocked; they are released only
  // afterwards.
  ASSERT_TRUE(controls.click(WindowId::Rank, pc.stopButton));
  EXPECT_FALSE(state.pcRun.running);
  checks.releaseAll();
  threads.waitAll();
  // Still 2 of 4: the released threads took no new keyword.
  EXPECT_EQ(checks.started().size(), 2u);
  // Looked at after waitAll(), since the button was disabled while the run was going.
  EXPECT_FALSE(controls.disabled(WindowId::Rank, pc.startButton));

  // The mobile panel has its own Stop button; the PC one is "超级按钮4".
  const RankPanel& mobile = rankPanel(EngineKind::Mobile);
  controls.setText(WindowId::Rank, mobile.threadBox, "1");
  ASSERT_TRUE(controls.click(WindowId::Rank, mobile.startButton));
  // The count covers both engines: two checks from the PC run plus this one make 3.
  ASSERT_TRUE(checks.waitStarted(3));
  ASSERT_TRUE(controls.click(WindowId::Rank, mobile.stopButton));
  EXPECT_FALSE(state.mobileRun.running);
}

TEST_F(RankHandlersTest, AClickOnAResultRowOpensItsSearchPage) {
  // A changed copy is put in force for the handlers to read; the last line of the test loads the
  // regular settings again.
  Settings custom = settings();
  custom.pcSearchHost = "pc.example";
  custom.mobileSearchHost = "m.example:8443";
  useSettings(custom);
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    state.run(engine).recordHit("first", {2});
    state.run(engine).recordHit(gbk("北京 seo"), {2});
    // The window's lists show the runs' rows from the scheduler's next refresh on.
    controls.showNewListRows(WindowId::Rank, resultListName(engine));
    EXPECT_EQ(controls.shownRows(WindowId::Rank, resultListName(engine)), 2);
  }
  // Rows count from 0, so row 1 is the second hit, the one with Chinese text and a space.
  ASSERT_TRUE(controls.clickList(WindowId::Rank, resultListName(EngineKind::Pc), 1));
  ASSERT_TRUE(controls.clickList(WindowId::Rank, resultListName(EngineKind::Mobile), 1));
  // A click below the rows selects nothing and opens nothing; so does a keyboard move.
  ASSERT_TRUE(controls.clickList(WindowId::Rank, resultListName(EngineKind::Pc), 5));
  controls.selectRow(WindowId::Rank, resultListName(EngineKind::Mobile), 0);
  // The keyword is held in code page 936 but goes into the address as percent-encoded UTF-8: 北
  // becomes %E5%8C%97 and the space %20. The parameter is "wd" for PC and "word" for mobile. Two
  // addresses from four actions show that the last two opened nothing.
  EXPECT_EQ(controls.openedUrls(), (std::vector<std::string>{
                                       "https://pc.example/s?wd=%E5%8C%97%E4%BA%AC%20seo",
                                       "https://m.example:8443/s?word=%E5%8C%97%E4%BA%AC%20seo",
                                   }));
  useSettings(readSettings());
}

TEST(ResultRows, ARowReadsAsTheListsThreeColumnsWithEmptyCellsBehind) {
  AppState state;
  ResultRow row;
  row.index = 0;
  // Old text must be overwritten even when the index has no row behind it.
  row.cell(1) = "stale";
  readResultRow(row, state.pcRun.results);  // row 0 of an empty list
  for (const auto& cell : row.cells) EXPECT_EQ(cell, "");

  // recordHit returns the 0-based row it added.
  EXPECT_EQ(state.mobileRun.recordHit("kw", {1, 3}), 0);
  EXPECT_EQ(state.mobileRun.recordHit("kw2", {2}), 1);
  ResultRow back;
  back.index = 1;
  readResultRow(back, state.mobileRun.results);
  EXPECT_EQ(back.cell(1), "kw2");
  EXPECT_EQ(back.cell(2), "2");
  EXPECT_EQ(back.cell(3), gbk("查看详情"));
  for (int k = 4; k <= ResultRow::kCellCount; ++k) EXPECT_EQ(back.cell(k), "");
  // Keywords with a hit are counted, not positions: {1, 3} and {2} are three positions but give 2.
  EXPECT_EQ(state.mobileRun.detectedCount, 2);
  EXPECT_EQ(state.pcRun.results.rowCount(), 0);
}

TEST(RankHandlersResume, StartOffersTheUnfinishedRunAndCarriesOnAfterAStop) {
  struct Case {
    bool earlier;
    bool yes;
    std::vector<std::string> calls;
    std::vector<std::int32_t> checked;
    const char* completed;
  };
  // Accepting the earlier run checks only keywords 2 and 4, yet the box ends at "4": two were done
  // before and two are added. Declining it leads to the same calls as having none.
  const Case cases[] = {
      {false, false, {"unfinished", "beginNew"}, {1, 2, 3, 4}, "4"},
      {true, false, {"unfinished", "beginNew"}, {1, 2, 3, 4}, "4"},
      {true, true, {"unfinished", "takeUp"}, {2, 4}, "4"},
  };
  for (const Case& c : cases) {
    MemoryControls controls;
    AppState state;
    for (int i = 1; i <= 4; ++i) state.keywordList.append("kw" + std::to_string(i));
    BackgroundThreads threads;
    testing::BlockingChecks checks;
    // Released ahead of the start, so the checks do not block and the run reaches its end by
    // itself.
    checks.releaseAll();
    auto keeper = std::make_shared<test::FakeKeeper>();
    if (c.earlier) keeper->earlier = RunKeeper::Unfinished{2, 4};
    keeper->left = {2, 4};
    SchedulerHooks hooks;
    hooks.check = checks.hook();
    hooks.startThread = [&threads](std::function<void()> work) { return threads.start(work); };
    hooks.shuttingDown = [] { return false; };
    bindRankHandlers(controls, state, rankRuns(controls, state, hooks, keeper), keeper);
    controls.loadWindow(WindowId::Rank, false);
    EXPECT_EQ(keeper->prepared, 1);  // the list is fixed once the window is there
    // One thread makes the order of the checks predictable, so they can be compared as a list.
    controls.setText(WindowId::Rank, rankPanel(EngineKind::Pc).threadBox, "1");
    // With no answer queued the question counts as declined, which is the second case.
    if (c.yes) controls.queueYesNoAnswer(true);

    ASSERT_TRUE(controls.click(WindowId::Rank, rankPanel(EngineKind::Pc).startButton));
    threads.waitAll();
    EXPECT_EQ(keeper->calls, c.calls);
    EXPECT_EQ(controls.questions(),
              c.earlier ? std::vector<std::string>{resumeQuestion(2, 4)} : std::vector<std::string>{});
    EXPECT_EQ(checks.started(), c.checked);
    EXPECT_EQ(controls.text(WindowId::Rank, rankPanel(EngineKind::Pc).completedBox), c.completed);

    // Start again once the run has ended: the same run goes on, nothing is asked.
    keeper->calls.clear();
    // The calls were cleared, so "carryOn" alone shows that neither the search for an unfinished
    // run nor a new start happened again.
    ASSERT_TRUE(controls.click(WindowId::Rank, rankPanel(EngineKind::Pc).startButton));
    threads.waitAll();
    EXPECT_EQ(keeper->calls, std::vector<std::string>{"carryOn"});
  }
}

TEST(RankHandlersResume, TheQuestionNamesHowFarTheEarlierRunGot) {
  EXPECT_EQ(resumeQuestion(120, 5000), gbk("上次的检测没有完成（已完成120/5000）。继续上次的检测吗？"));
}

}  // namespace
}  // namespace zv
