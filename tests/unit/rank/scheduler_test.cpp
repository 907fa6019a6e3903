#include "rank/scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <thread>

#include "app/list_sources.h"
#include "app/rank_panel.h"
#include "app/window_controls.h"
#include "results/result_rows.h"
#include "state/background_threads.h"
#include "state/failed_checks.h"
#include "support/fake_checks.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using testing::BlockingChecks;
using testing::FakeClock;
using testing::FakeSteadyClock;
using testing::SleepProbe;

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { controls.loadWindow(WindowId::Rank, false); }

  void TearDown() override {
    // Nothing may outlive the test's state: end any run and wait for every thread it started.
    state.pcRun.running = false;
    state.mobileRun.running = false;
    if (scheduler) {
      scheduler->stop(EngineKind::Pc);
      scheduler->stop(EngineKind::Mobile);
    }
    checks.releaseAll();
    threads.waitAll();
  }

  void useKeywords(int count) {
    state.keywordList.clear();
    for (int i = 1; i <= count; ++i) state.keywordList.append("kw" + std::to_string(i));
    setBox(panel().totalBox, std::to_string(count));
  }

  // Shown on the RankWindow's panels unless `view` is given.
  std::shared_ptr<CheckScheduler> makeScheduler(SchedulerHooks hooks = {},
                                                std::shared_ptr<RunView> view = nullptr) {
    if (!hooks.check) hooks.check = checks.hook();
    hooks.nowSeconds = [this] { return clock.now(); };
    hooks.refreshClock = [this] { return refreshClock.now(); };
    if (!hooks.steadyNow) hooks.steadyNow = [this] { return steadyClock.now(); };
    if (!hooks.retries) hooks.retries = 2;
    // The back-off's jitter at its low end: a retry waits half the base (1 s after the first attempt).
    if (!hooks.jitter) hooks.jitter = [] { return 0.0; };
    if (!hooks.startThread)
      hooks.startThread = [this](std::function<void()> work) { return threads.start(work); };
    if (!hooks.shuttingDown) hooks.shuttingDown = [] { return false; };
    if (!hooks.sleep) {
      hooks.sleep = [this](SchedulerWakeup& wakeup, std::uint64_t seen, std::chrono::milliseconds) {
        probe.sleep(wakeup, seen);
      };
    }
    scheduler = view ? CheckScheduler::create(std::move(view), state, std::move(hooks))
                     : rankWindowScheduler(controls, state, std::move(hooks));
    return scheduler;
  }

  // Wakes the scheduler and waits until it has looked at everything once more and gone back to sleep.
  void refreshNow(EngineKind engine = EngineKind::Pc) {
    SchedulerWakeup& wakeup = scheduler->wakeup(engine);
    wakeup.notify();
    ASSERT_TRUE(probe.waitSleepFrom(wakeup, wakeup.generation()));
  }

  // Waits until every check started so far has ended, reports included.
  void waitUntilNoCheckRuns() {
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventTimeout;
    while (state.pcRun.activeWorkers.load() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Waits until `count` checks have started and every start decided so far has reached the checks.
  void waitStartsLanded(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kEventTimeout;
    while (checks.started().size() < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Once the checks started so far have ended, moves the steady clock on and lets the scheduler look;
  // until `ended` attempts have ended. The run may end meanwhile, so the scheduler need not sleep again.
  void advanceUntilEnded(std::size_t ended, std::chrono::milliseconds step, int mostSteps = 200) {
    for (int i = 0; i < mostSteps && checks.ended().size() < ended; ++i) {
      waitUntilNoCheckRuns();
      steadyClock.advance(step);
      SchedulerWakeup& wakeup = scheduler->wakeup(EngineKind::Pc);
      wakeup.notify();
      probe.waitSleepFrom(wakeup, wakeup.generation(), std::chrono::milliseconds(200));
    }
  }

  void finishRun(EngineKind engine = EngineKind::Pc) {
    checks.releaseAll();
    threads.waitAll();
    ASSERT_FALSE(scheduler->active(engine));
  }

  const RankPanel& panel(EngineKind engine = EngineKind::Pc) { return rankPanel(engine); }
  std::string box(const std::string& name) { return controls.text(WindowId::Rank, name); }
  void setBox(const std::string& name, const std::string& text) {
    controls.setText(WindowId::Rank, name, text);
  }
  int progress(EngineKind engine = EngineKind::Pc) {
    return controls.progressPosition(WindowId::Rank, panel(engine).progressBar);
  }

  static std::vector<std::int32_t> sorted(std::vector<std::int32_t> values) {
    std::sort(values.begin(), values.end());
    return values;
  }
  static std::vector<std::int32_t> range(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> values(std::size_t(last - first + 1));
    std::iota(values.begin(), values.end(), first);
    return values;
  }

  MemoryControls controls;
  AppState state;
  BackgroundThreads threads;
  BlockingChecks checks;
  SleepProbe probe;
  FakeClock clock;
  FakeSteadyClock steadyClock;
  testing::FakeRefreshClock refreshClock;
  std::shared_ptr<CheckScheduler> scheduler;
};

TEST_F(SchedulerTest, KeepsTheThreadCountBusyAndHandsOutEveryKeywordOnce) {
  useKeywords(25);
  setBox(panel().threadBox, "10");
  makeScheduler()->start(EngineKind::Pc);

  // Ten checks start at once; then the scheduler sleeps, as no slot is free.
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  ASSERT_TRUE(checks.waitStarted(10));
  EXPECT_EQ(sorted(checks.started()), range(1, 10));
  EXPECT_EQ(box(panel().completedBox), "10");

  // Each check that ends lets exactly one more start, with the next keyword.
  for (std::int32_t next = 11; next <= 25; ++next) {
    const int seen = probe.sleeps();
    checks.release(next - 10);
    ASSERT_TRUE(checks.waitStarted(std::size_t(next)));
    ASSERT_TRUE(probe.waitSleepsAfter(seen));
    EXPECT_EQ(checks.started().back(), next);
    EXPECT_EQ(checks.started().size(), std::size_t(next));
    EXPECT_EQ(box(panel().completedBox), std::to_string(next));
  }

  // Every keyword is handed out; the run still waits for the last ten checks.
  EXPECT_TRUE(scheduler->active(EngineKind::Pc));
  EXPECT_TRUE(controls.disabled(WindowId::Rank, panel().startButton));
  finishRun();
  EXPECT_EQ(sorted(checks.started()), range(1, 25));
  EXPECT_EQ(checks.mostRunning(), 10);
  EXPECT_EQ(state.pcRun.startedCount, 25);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  EXPECT_EQ(progress(), 100);
  EXPECT_EQ(box(panel().percentLabel), "100%");
  EXPECT_EQ(box(panel().remainingBox), gbk("00时00分00秒"));
}

TEST_F(SchedulerTest, NoPositiveThreadCountStartsNothing) {
  useKeywords(5);
  for (const char* threadCount : {"0", "-1", "abc"}) {
    SCOPED_TRACE(threadCount);
    setBox(panel().threadBox, threadCount);
    const int seen = probe.sleeps();
    makeScheduler()->start(EngineKind::Pc);
    ASSERT_TRUE(probe.waitSleepsAfter(seen));
    EXPECT_TRUE(checks.started().empty());
    EXPECT_EQ(progress(), 0);
    EXPECT_EQ(box(panel().percentLabel), "0%");
    EXPECT_EQ(box(panel().remainingBox), gbk("00时00分00秒"));
    EXPECT_EQ(box(panel().completedBox), "0");
    scheduler->stop(EngineKind::Pc);
    threads.waitAll();
    EXPECT_FALSE(scheduler->active(EngineKind::Pc));
    EXPECT_EQ(state.pcRun.startedCount, 0);
  }
}

TEST_F(SchedulerTest, RaisingTheThreadCountStartsMoreAtOnce) {
  useKeywords(5);
  setBox(panel().threadBox, "0");
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  setBox(panel().threadBox, "2");
  scheduler->threadCountChanged(EngineKind::Pc);
  ASSERT_TRUE(checks.waitStarted(2));
  EXPECT_EQ(sorted(checks.started()), range(1, 2));
}

TEST_F(SchedulerTest, StopThenStartGoesOnWithTheNextKeywordAndRestartsTheClock) {
  useKeywords(25);
  setBox(panel().threadBox, "7");
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  ASSERT_TRUE(checks.waitStarted(7));
  clock.advance(5);
  refreshNow();
  EXPECT_EQ(box(panel().elapsedBox), gbk("00时00分05秒"));

  scheduler->stop(EngineKind::Pc);
  // The run ends only once its seven checks have finished.
  refreshNow();
  EXPECT_TRUE(scheduler->active(EngineKind::Pc));
  checks.releaseStarted();
  threads.waitAll();
  EXPECT_FALSE(scheduler->active(EngineKind::Pc));
  EXPECT_EQ(state.pcRun.startedCount, 7);

  clock.advance(100);
  const int seen = probe.sleeps();
  ASSERT_TRUE(scheduler->start(EngineKind::Pc));
  ASSERT_TRUE(probe.waitSleepsAfter(seen));
  ASSERT_TRUE(checks.waitStarted(14));
  const auto started = checks.started();
  EXPECT_EQ(sorted({started.begin() + 7, started.end()}), range(8, 14));
  EXPECT_EQ(box(panel().elapsedBox), gbk("00时00分00秒"));
  EXPECT_EQ(box(panel().completedBox), "14");
}

TEST_F(SchedulerTest, StartAfterAFinishedRunStartsNothing) {
  useKeywords(3);
  makeScheduler()->start(EngineKind::Pc);
  finishRun();
  ASSERT_EQ(checks.started().size(), 3u);

  ASSERT_TRUE(scheduler->start(EngineKind::Pc));
  threads.waitAll();
  EXPECT_EQ(checks.started().size(), 3u);
  EXPECT_EQ(state.pcRun.startedCount, 3);
  for (const std::string* button : {&panel().startButton, &panel().uploadButton, &panel().exportButton}) {
    EXPECT_FALSE(controls.disabled(WindowId::Rank, *button));
    EXPECT_EQ(controls.backgroundColour(WindowId::Rank, *button), kButtonBlue);
  }
}

TEST_F(SchedulerTest, ShowsProgressAndTimeEstimates) {
  {
    SCOPED_TRACE("1 of 4 after 10 seconds");
    useKeywords(4);
    setBox(panel().threadBox, "1");
    makeScheduler()->start(EngineKind::Pc);
    ASSERT_TRUE(probe.waitSleepsAfter(0));
    clock.advance(10);
    refreshNow();
    EXPECT_EQ(progress(), 25);
    EXPECT_EQ(box(panel().percentLabel), "25%");
    EXPECT_EQ(box(panel().elapsedBox), gbk("00时00分10秒"));
    EXPECT_EQ(box(panel().remainingBox), gbk("00时00分30秒"));
    scheduler->stop(EngineKind::Pc);
    ASSERT_TRUE(checks.waitStarted(1));
    checks.releaseStarted();
    threads.waitAll();
  }
  {
    SCOPED_TRACE("1 of 3, then 3 of 3 after 30 seconds, on the other engine");
    const EngineKind mobile = EngineKind::Mobile;
    useKeywords(3);
    setBox(panel(mobile).totalBox, "3");
    setBox(panel(mobile).threadBox, "1");
    const int seen = probe.sleeps();
    scheduler->start(mobile);
    ASSERT_TRUE(probe.waitSleepsAfter(seen));
    EXPECT_EQ(progress(mobile), 33);
    EXPECT_EQ(box(panel(mobile).percentLabel), "33%");

    setBox(panel(mobile).threadBox, "3");
    scheduler->threadCountChanged(mobile);
    ASSERT_TRUE(checks.waitStarted(4));
    clock.advance(30);
    refreshNow(mobile);
    EXPECT_EQ(progress(mobile), 100);
    EXPECT_EQ(box(panel(mobile).percentLabel), "100%");
    EXPECT_EQ(box(panel(mobile).elapsedBox), gbk("00时00分30秒"));
    EXPECT_EQ(box(panel(mobile).remainingBox), gbk("00时00分00秒"));
  }
}

TEST_F(SchedulerTest, ATotalBoxWithoutANumberShowsNoProgress) {
  useKeywords(4);
  setBox(panel().threadBox, "1");
  setBox(panel().totalBox, "none");
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  EXPECT_EQ(progress(), 0);
  EXPECT_EQ(box(panel().percentLabel), "0%");
}

TEST_F(SchedulerTest, GreysItsOwnPanelsButtonsOnlyWhileTheRunLasts) {
  useKeywords(2);
  setBox(panel().threadBox, "1");
  const RankPanel& mobile = panel(EngineKind::Mobile);
  const auto mobileColour = controls.backgroundColour(WindowId::Rank, mobile.startButton);
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  for (const std::string* button : {&panel().startButton, &panel().uploadButton, &panel().exportButton}) {
    EXPECT_TRUE(controls.disabled(WindowId::Rank, *button));
    EXPECT_EQ(controls.backgroundColour(WindowId::Rank, *button), kButtonGrey);
  }
  for (const std::string* button : {&mobile.startButton, &mobile.uploadButton, &mobile.exportButton}) {
    EXPECT_FALSE(controls.disabled(WindowId::Rank, *button));
    EXPECT_EQ(controls.backgroundColour(WindowId::Rank, *button), mobileColour);
  }
  EXPECT_FALSE(controls.disabled(WindowId::Rank, panel().stopButton));

  finishRun();
  for (const std::string* button : {&panel().startButton, &panel().uploadButton, &panel().exportButton}) {
    EXPECT_FALSE(controls.disabled(WindowId::Rank, *button));
    EXPECT_EQ(controls.backgroundColour(WindowId::Rank, *button), kButtonBlue);
  }
  EXPECT_EQ(box(mobile.completedBox), "0");
}

TEST_F(SchedulerTest, ASecondStartWhileTheSchedulerRunsDoesNothing) {
  useKeywords(3);
  setBox(panel().threadBox, "1");
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  scheduler->stop(EngineKind::Pc);
  // Stopped but still waiting for its check: Start must not launch a second scheduler.
  EXPECT_FALSE(scheduler->start(EngineKind::Pc));
  finishRun();
  EXPECT_EQ(checks.started(), (std::vector<std::int32_t>{1}));
}

TEST_F(SchedulerTest, AKeywordWhoseThreadCannotStartIsHandedOutAgain) {
  useKeywords(5);
  setBox(panel().threadBox, "2");
  std::atomic<int> refusals{0};
  std::atomic<int> starts{0};
  SchedulerHooks hooks;
  hooks.startThread = [&](std::function<void()> work) {
    // The scheduler's own thread is the first start; every third start after it fails.
    if (++starts % 3 == 0) {
      ++refusals;
      // Stands in for the refresh tick after which the scheduler tries again.
      scheduler->wakeup(EngineKind::Pc).notify();
      return false;
    }
    return threads.start(work);
  };
  makeScheduler(hooks)->start(EngineKind::Pc);
  finishRun();
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(sorted(checks.started()), range(1, 5));
  EXPECT_EQ(state.pcRun.startedCount, 5);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  EXPECT_EQ(box(panel().completedBox), "5");
}

TEST_F(SchedulerTest, ShutdownEndsTheRunWithoutLosingAKeyword) {
  useKeywords(5);
  setBox(panel().threadBox, "2");
  std::atomic<bool> stopping{false};
  SchedulerHooks hooks;
  hooks.shuttingDown = [&] { return stopping.load(); };
  hooks.startThread = [&](std::function<void()> work) { return !stopping && threads.start(work); };
  makeScheduler(hooks)->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  stopping = true;
  finishRun();
  EXPECT_EQ(state.pcRun.startedCount, 2);
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  EXPECT_TRUE(state.pcRun.running);  // shutdown is not a Stop
}

TEST_F(SchedulerTest, EndsWhenTheWindowIsGone) {
  useKeywords(5);
  setBox(panel().threadBox, "1");
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  controls.destroyWindow(WindowId::Rank);
  checks.release(1);
  finishRun();
  EXPECT_EQ(checks.started(), (std::vector<std::int32_t>{1}));
}

TEST_F(SchedulerTest, BothEnginesRunSideBySide) {
  useKeywords(6);
  setBox(panel(EngineKind::Mobile).totalBox, "6");
  setBox(panel(EngineKind::Pc).threadBox, "2");
  setBox(panel(EngineKind::Mobile).threadBox, "3");
  makeScheduler();
  scheduler->start(EngineKind::Pc);
  scheduler->start(EngineKind::Mobile);
  ASSERT_TRUE(checks.waitStarted(5));
  checks.releaseAll();
  threads.waitAll();
  EXPECT_EQ(checks.started().size(), 12u);
  EXPECT_EQ(box(panel(EngineKind::Pc).completedBox), "6");
  EXPECT_EQ(box(panel(EngineKind::Mobile).completedBox), "6");
  EXPECT_EQ(state.pcRun.activeWorkers, 0);
  EXPECT_EQ(state.mobileRun.activeWorkers, 0);
}

// The calls that threads other than the test's own made to the interface thread.
int callsFromOtherThreads(const MemoryControls& controls) {
  int calls = 0;
  for (const auto& [thread, count] : controls.interfaceCalls()) {
    if (thread != std::this_thread::get_id()) calls += count;
  }
  return calls;
}

TEST_F(SchedulerTest, RefreshesWithOneInterfaceCallPerTickHoweverManyChecksEnd) {
  useKeywords(12);
  setBox(panel().threadBox, "2");
  refreshClock.hold();
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(probe.waitSleepsAfter(0));
  ASSERT_TRUE(checks.waitStarted(2));
  // Start: the buttons and the first figures in one call.
  EXPECT_EQ(callsFromOtherThreads(controls), 1);

  // Checks ending within a tick start the next ones without a call.
  for (std::int32_t keyword = 1; keyword <= 4; ++keyword) {
    const int seen = probe.sleeps();
    checks.release(keyword);
    ASSERT_TRUE(checks.waitStarted(std::size_t(keyword) + 2));
    ASSERT_TRUE(probe.waitSleepsAfter(seen));
  }
  EXPECT_EQ(callsFromOtherThreads(controls), 1);
  EXPECT_EQ(box(panel().completedBox), "0");  // what the first refresh, before any start, saw

  // Each tick that passes is one call, which shows everything at once.
  for (int tick = 1; tick <= 3; ++tick) {
    refreshClock.advanceOneTick();
    refreshNow();
    EXPECT_EQ(callsFromOtherThreads(controls), 1 + tick);
  }
  EXPECT_EQ(box(panel().completedBox), "6");

  finishRun();
  // The end: the last figures and the buttons in one more call.
  EXPECT_EQ(callsFromOtherThreads(controls), 5);
  EXPECT_EQ(box(panel().completedBox), "12");
}

TEST_F(SchedulerTest, TheRefreshShowsTheDetectedCountAndTheNewRows) {
  useKeywords(9);
  setBox(panel().threadBox, "3");
  // Every third keyword is a hit.
  checks.answerWith([](EngineKind, std::int32_t index) {
    if (index % 3 == 0) return CheckAttemptResult{CheckOutcome::ranked, {1}, 200, {}};
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  checks.release(3);
  const ResultRowsSource pcRows(state.pcRun.results);
  controls.setListRows(WindowId::Rank, resultListName(EngineKind::Pc), &pcRows);
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(checks.waitEnded(1));
  ASSERT_TRUE(checks.waitStarted(4));
  refreshNow();
  EXPECT_EQ(box(panel().detectedBox), "1");
  EXPECT_EQ(controls.shownRows(WindowId::Rank, resultListName(EngineKind::Pc)), 1);

  finishRun();
  EXPECT_EQ(box(panel().detectedBox), "3");
  EXPECT_EQ(controls.shownRows(WindowId::Rank, resultListName(EngineKind::Pc)), 3);
  // Checks run side by side, so hits come in any order; every one is there once.
  std::vector<std::string> keywords;
  for (int row = 0; row < 3; ++row) keywords.push_back(state.pcRun.results.cellText(row, 0));
  std::sort(keywords.begin(), keywords.end());
  EXPECT_EQ(keywords, (std::vector<std::string>{"kw3", "kw6", "kw9"}));
}

TEST_F(SchedulerTest, ARunEndingWhileItsUploadWaitsLeavesTheUploadButtonDisabled) {
  useKeywords(1);
  state.pcRun.uploading = true;
  makeScheduler()->start(EngineKind::Pc);
  finishRun();
  EXPECT_FALSE(controls.disabled(WindowId::Rank, panel().startButton));
  EXPECT_FALSE(controls.disabled(WindowId::Rank, panel().exportButton));
  EXPECT_TRUE(controls.disabled(WindowId::Rank, panel().uploadButton));
  EXPECT_EQ(controls.backgroundColour(WindowId::Rank, panel().uploadButton), kButtonGrey);
}

CheckAttemptResult failedAttempt(const char* reason) {
  return CheckAttemptResult{CheckOutcome::failed, {}, 0, reason};
}

// The panel, told of every attempt as well.
class ReportingView : public RankPanelView {
 public:
  using RankPanelView::RankPanelView;
  bool attemptEnded(const AttemptReport& report) override {
    std::lock_guard lock(mutex);
    reports.push_back(report);
    return true;
  }
  std::mutex mutex;
  std::vector<AttemptReport> reports;
};

TEST_F(SchedulerTest, AFailedCheckIsRetriedAfterItsBackOffWithoutHoldingAWorker) {
  useKeywords(3);
  setBox(panel().threadBox, "1");
  std::atomic<int> attemptsOfTwo{0};
  // Keyword 2 fails its first attempt and is ranked at its second.
  checks.answerWith([&](EngineKind, std::int32_t index) {
    if (index == 2 && ++attemptsOfTwo == 1) return failedAttempt("HTTP 500");
    if (index == 2) return CheckAttemptResult{CheckOutcome::ranked, {4}, 200, {}};
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  auto view = std::make_shared<ReportingView>(controls, state);
  const std::vector<AttemptReport>& reports = view->reports;
  const ResultRowsSource pcRows(state.pcRun.results);
  controls.setListRows(WindowId::Rank, resultListName(EngineKind::Pc), &pcRows);
  checks.releaseAll();
  makeScheduler({}, view)->start(EngineKind::Pc);

  // Keyword 2 waits for its retry while the one worker goes on to keyword 3.
  ASSERT_TRUE(checks.waitEnded(3));
  refreshNow();
  EXPECT_EQ(checks.started(), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(state.failedChecks.count(EngineKind::Pc), 1);
  EXPECT_EQ(state.failedChecks.cellText(0, 2), "HTTP 500");
  EXPECT_TRUE(scheduler->active(EngineKind::Pc));
  EXPECT_EQ(box(panel().completedBox), "3");

  // Not before its time: the back-off is a second.
  steadyClock.advance(std::chrono::milliseconds(999));
  refreshNow();
  EXPECT_EQ(checks.started().size(), 3u);
  steadyClock.advance(std::chrono::milliseconds(1));
  scheduler->wakeup(EngineKind::Pc).notify();
  finishRun();

  EXPECT_EQ(checks.started(), (std::vector<std::int32_t>{1, 2, 3, 2}));
  EXPECT_EQ(state.failedChecks.total(), 0);
  EXPECT_EQ(state.pcRun.startedCount, 3);  // keywords, not attempts
  EXPECT_EQ(box(panel().completedBox), "3");
  EXPECT_EQ(box(panel().percentLabel), "100%");
  ASSERT_EQ(state.pcRun.results.rowCount(), 1);
  EXPECT_EQ(state.pcRun.results.cellText(0, 1), "4");
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[1].keywordIndex, 2);
  EXPECT_TRUE(reports[1].willRetry);
  EXPECT_EQ(reports[3].attempt, 2);
  EXPECT_FALSE(reports[3].willRetry);
}

TEST_F(SchedulerTest, AKeywordThatNeverSucceedsStaysFailedAfterItsRetries) {
  useKeywords(2);
  setBox(panel().threadBox, "2");
  checks.answerWith([](EngineKind, std::int32_t index) {
    if (index == 1) return CheckAttemptResult{CheckOutcome::blocked, {}, 403, "HTTP 403"};
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  checks.releaseAll();
  SchedulerHooks hooks;
  hooks.retries = 1;
  makeScheduler(hooks)->start(EngineKind::Pc);
  // The block slows the pace: the retry waits for both its back-off and the pace's interval.
  advanceUntilEnded(3, std::chrono::milliseconds(500));
  finishRun();
  EXPECT_EQ(sorted(checks.started()), (std::vector<std::int32_t>{1, 1, 2}));
  ASSERT_EQ(state.failedChecks.total(), 1);
  const auto failed = state.failedChecks.entries().front();
  EXPECT_EQ(failed.keywordIndex, 1);
  EXPECT_EQ(failed.attempts, 2);
  EXPECT_EQ(box(panel().percentLabel), gbk("完成（1个失败）"));
  EXPECT_EQ(controls.tabCaption(WindowId::Rank, rankWindowControls().tabControl, 2), gbk("检测失败 (1)"));

  // "重查失败" checks only that keyword again; the done count stays.
  checks.answerWith([](EngineKind, std::int32_t) {
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  ASSERT_TRUE(scheduler->recheckFailed(EngineKind::Pc));
  finishRun();
  EXPECT_EQ(sorted(checks.started()), (std::vector<std::int32_t>{1, 1, 1, 2}));
  EXPECT_EQ(state.failedChecks.total(), 0);
  EXPECT_EQ(box(panel().completedBox), "2");
  EXPECT_EQ(box(panel().percentLabel), "100%");
  EXPECT_FALSE(scheduler->recheckFailed(EngineKind::Pc));  // nothing left to check
}

TEST_F(SchedulerTest, StopLeavesTheKeywordsWaitingForARetryFailed) {
  useKeywords(2);
  setBox(panel().threadBox, "2");
  checks.answerWith([](EngineKind, std::int32_t) { return failedAttempt("x"); });
  checks.releaseAll();
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(checks.waitEnded(2));
  scheduler->stop(EngineKind::Pc);
  finishRun();
  EXPECT_EQ(checks.started().size(), 2u);
  EXPECT_EQ(state.failedChecks.keywordIndexes(EngineKind::Pc), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(box(panel().percentLabel), gbk("完成（2个失败）"));
}

// Looking deeper than page one: a page without a hit sends its keyword on to the next page at once, as a job
// of its own, until a page holds a hit or the pages run out; positions count on over the pages, and a page
// that fails is retried as that page.
TEST_F(SchedulerTest, APageWithoutAHitGoesOnToTheNextUntilTheLastPage) {
  useKeywords(4);
  setBox(panel().threadBox, "1");
  std::atomic<int> failuresOfFour{0};
  // On every page ten results. Keyword 1 is on page 1; 2 on page 2; 3 nowhere; 4's page 2 fails once,
  // then it is on page 3.
  checks.answerPagesWith([&](EngineKind, std::int32_t index, ResultPage page) {
    CheckAttemptResult result{CheckOutcome::not_ranked, {}, 200, {}};
    result.blocks = 10;
    const int hitPage = index == 1 ? 1 : index == 2 ? 2 : index == 4 ? 3 : 0;
    if (index == 4 && page.number == 2 && ++failuresOfFour == 1) return failedAttempt("HTTP 500");
    if (page.number == hitPage) {
      result.outcome = CheckOutcome::ranked;
      result.positions = {page.blocksBefore + 3};
      result.hits = {{.position = page.blocksBefore + 3, .page = page.number, .pagePosition = 3}};
    }
    return result;
  });
  auto view = std::make_shared<ReportingView>(controls, state);
  const ResultRowsSource pcRows(state.pcRun.results);
  controls.setListRows(WindowId::Rank, resultListName(EngineKind::Pc), &pcRows);
  checks.releaseAll();
  SchedulerHooks hooks;
  hooks.pages = 3;
  makeScheduler(hooks, view)->start(EngineKind::Pc);
  advanceUntilEnded(10, std::chrono::milliseconds(500));
  finishRun();

  // (keyword, page, blocks before it) of every start, in order: a next page goes before a fresh keyword.
  std::vector<std::string> starts;
  const std::vector<ResultPage> pages = checks.startedPages();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    starts.push_back(std::to_string(checks.started()[i]) + "@" + std::to_string(pages[i].number) + "+" +
                     std::to_string(pages[i].blocksBefore));
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"1@1+0", "2@1+0", "2@2+10", "3@1+0", "3@2+10", "3@3+20",
                                              "4@1+0", "4@2+10", "4@2+10", "4@3+20"}));
  // Each report tells its page; only the last page's is an outcome.
  std::vector<std::string> told;
  for (const AttemptReport& report : view->reports) {
    told.push_back(std::to_string(report.keywordIndex) + "@" + std::to_string(report.page) + " #" +
                   std::to_string(report.attempt) + " " + std::string(outcomeName(report.result.outcome)) +
                   (report.goesOnToNextPage ? " next" : "") + (report.willRetry ? " retry" : ""));
  }
  EXPECT_EQ(told, (std::vector<std::string>{
                      "1@1 #1 ranked", "2@1 #1 not_ranked next", "2@2 #2 ranked", "3@1 #1 not_ranked next",
                      "3@2 #2 not_ranked next", "3@3 #3 not_ranked", "4@1 #1 not_ranked next",
                      "4@2 #2 failed retry", "4@2 #3 not_ranked next", "4@3 #4 ranked"}));
  EXPECT_EQ(state.failedChecks.total(), 0);
  EXPECT_EQ(state.pcRun.startedCount, 4);
  EXPECT_EQ(box(panel().percentLabel), "100%");
  ASSERT_EQ(state.pcRun.results.rowCount(), 3);
  EXPECT_EQ(state.pcRun.results.cellText(0, 1), "3");
  EXPECT_EQ(state.pcRun.results.cellText(1, 1), "13");
  EXPECT_EQ(state.pcRun.results.cellText(2, 1), "23");
}

// One page, as ever: a page without a hit is the keyword's outcome, and a page without any result ends the
// search however many pages are allowed.
TEST_F(SchedulerTest, OnePageOrAnEmptyPageEndsTheKeyword) {
  for (const int pages : {1, 3}) {
    SCOPED_TRACE(pages);
    useKeywords(2);
    state.pcRun.startedCount = 0;
    setBox(panel().threadBox, "1");
    checks.answerPagesWith([](EngineKind, std::int32_t index, ResultPage) {
      CheckAttemptResult result{CheckOutcome::not_ranked, {}, 200, {}};
      result.blocks = index == 1 ? 10 : 0;  // keyword 2: the site found nothing
      return result;
    });
    checks.releaseAll();
    SchedulerHooks hooks;
    hooks.pages = pages;
    const std::size_t before = checks.started().size();
    makeScheduler(hooks)->start(EngineKind::Pc);
    finishRun();
    EXPECT_EQ(checks.started().size() - before, pages == 1 ? 2u : 4u);
  }
}

// Stopped while a keyword's next page is still to come: it waits in the failed list, never "not ranked".
TEST_F(SchedulerTest, AKeywordStoppedBeforeItsNextPageStaysFailed) {
  useKeywords(2);
  setBox(panel().threadBox, "1");
  checks.answerPagesWith([&](EngineKind, std::int32_t, ResultPage) {
    scheduler->stop(EngineKind::Pc);  // as the page comes in
    CheckAttemptResult result{CheckOutcome::not_ranked, {}, 200, {}};
    result.blocks = 10;
    return result;
  });
  auto view = std::make_shared<ReportingView>(controls, state);
  checks.releaseAll();
  SchedulerHooks hooks;
  hooks.pages = 2;
  makeScheduler(hooks, view)->start(EngineKind::Pc);
  finishRun();
  EXPECT_EQ(checks.started().size(), 1u);
  ASSERT_EQ(view->reports.size(), 1u);
  EXPECT_TRUE(view->reports[0].goesOnToNextPage);
  EXPECT_EQ(state.failedChecks.keywordIndexes(EngineKind::Pc), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(state.failedChecks.cellText(0, 2), gbk("未查完"));
}

TEST_F(SchedulerTest, AStopBeforeTheEndShowsThePercentNotAFinish) {
  useKeywords(4);
  setBox(panel().threadBox, "1");
  checks.answerWith([](EngineKind, std::int32_t) { return failedAttempt("x"); });
  checks.release(1);
  makeScheduler()->start(EngineKind::Pc);
  ASSERT_TRUE(checks.waitStarted(2));
  scheduler->stop(EngineKind::Pc);
  finishRun();
  EXPECT_EQ(box(panel().percentLabel), "50%");
  EXPECT_EQ(state.failedChecks.total(), 2);
}

TEST_F(SchedulerTest, BlockedAnswersTeachThePaceAndChecksStartNoFasterThanIt) {
  useKeywords(60);
  setBox(panel().threadBox, "8");
  std::atomic<bool> blocking{true};
  checks.answerWith([&](EngineKind, std::int32_t) {
    if (blocking) return CheckAttemptResult{CheckOutcome::blocked, {}, 200, "x"};
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  SchedulerHooks hooks;
  hooks.paces = std::make_shared<SitePaces>();
  makeScheduler(hooks)->start(EngineKind::Pc);
  ASSERT_TRUE(checks.waitStarted(8));
  refreshNow();
  EXPECT_EQ(controls.toolTip(WindowId::Rank, panel().threadBox), "");  // no limit known: the user's pace
  // Blocks all at one moment: the site admitted none of them, and the pace halves the rate the checks went
  // at. The checks that ended before it knew were followed by others at once; after it, one start is due at
  // that moment.
  for (std::int32_t keyword = 1; keyword <= 3; ++keyword) {
    checks.release(keyword);
    ASSERT_TRUE(checks.waitStarted(8 + std::size_t(keyword)));
  }
  checks.release(4);
  checks.release(5);
  ASSERT_TRUE(checks.waitEnded(5));
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventTimeout;
  while (scheduler->paceText(EngineKind::Pc).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waitStartsLanded(12);
  refreshNow();
  const std::size_t started = checks.started().size();
  EXPECT_EQ(started, 12u);
  const int running = state.pcRun.activeWorkers;
  EXPECT_LT(running, 8);  // threads are free, yet the pace holds the starts back
  EXPECT_GT(hooks.paces->rate(), 0);
  EXPECT_LT(hooks.paces->rate(), 12);  // under the starts of the moment before
  const std::string paceText =
      siteRateText(hooks.paces->rate()) + gbk("，当前并发 ") + std::to_string(running);
  EXPECT_EQ(scheduler->paceText(EngineKind::Pc), paceText);
  // The thread box keeps the user's number and tells the pace kept instead.
  EXPECT_EQ(box(panel().threadBox), "8");
  EXPECT_EQ(controls.toolTip(WindowId::Rank, panel().threadBox), paceText);
  // While the clock stands nothing more starts; a second on, one does (a blocked keyword's retry, due by
  // then), and only one.
  refreshNow();
  EXPECT_EQ(checks.started().size(), started);
  steadyClock.advance(std::chrono::milliseconds(1100));
  refreshNow();
  waitStartsLanded(started + 1);
  refreshNow();
  EXPECT_EQ(checks.started().size(), started + 1);
  EXPECT_LE(checks.started().back(), 5);

  // Clean answers let the pace try higher; the blocked keywords are retried and every keyword is checked.
  blocking = false;
  checks.releaseAll();
  advanceUntilEnded(60 + 5, std::chrono::milliseconds(1000));
  finishRun();
  EXPECT_EQ(checks.started().size(), 65u);
  EXPECT_EQ(state.failedChecks.total(), 0);
  EXPECT_EQ(state.pcRun.startedCount, 60);
  EXPECT_GT(hooks.paces->rate(), 1.0);
}

TEST_F(SchedulerTest, TheEnginesSchedulersKeepToTheSitesOnePace) {
  // Each engine's run has a scheduler of its own; the paces they are given are one.
  useKeywords(20);
  setBox(panel(EngineKind::Mobile).totalBox, "20");
  setBox(panel(EngineKind::Pc).threadBox, "4");
  setBox(panel(EngineKind::Mobile).threadBox, "4");
  checks.answerWith([](EngineKind engine, std::int32_t) {
    if (engine == EngineKind::Pc) return CheckAttemptResult{CheckOutcome::blocked, {}, 200, "x"};
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  SchedulerHooks hooks;
  hooks.paces = std::make_shared<SitePaces>();
  hooks.retries = 0;
  const std::shared_ptr<CheckScheduler> mobile = makeScheduler(hooks);
  makeScheduler(hooks)->start(EngineKind::Pc);
  ASSERT_TRUE(checks.waitStarted(4));
  for (std::int32_t keyword = 1; keyword <= 3; ++keyword) {
    checks.release(keyword);
    ASSERT_TRUE(checks.waitStarted(4 + std::size_t(keyword)));
  }
  checks.release(4);
  ASSERT_TRUE(checks.waitEnded(4));
  const auto deadline = std::chrono::steady_clock::now() + testing::kEventTimeout;
  while (hooks.paces->rate() <= 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  waitStartsLanded(8);
  refreshNow();
  const std::size_t started = checks.started().size();
  EXPECT_EQ(started, 8u);

  // The mobile run starts under the pace the PC's blocks taught: nothing while the clock stands.
  mobile->start(EngineKind::Mobile);
  SchedulerWakeup& mobileWakeup = mobile->wakeup(EngineKind::Mobile);
  ASSERT_TRUE(probe.waitSleepFrom(mobileWakeup, mobileWakeup.generation()));
  EXPECT_EQ(checks.started().size(), started);
  EXPECT_EQ(controls.toolTip(WindowId::Rank, panel(EngineKind::Mobile).threadBox),
            siteRateText(hooks.paces->rate()) + gbk("，当前并发 0"));
  // A second on, the site's pace allows starts between the two engines again: one, and a second one that
  // makes up the interval the clock's jump passed (never more).
  steadyClock.advance(std::chrono::milliseconds(1100));
  mobileWakeup.notify();
  refreshNow();
  waitStartsLanded(started + 1);
  EXPECT_GE(checks.started().size(), started + 1);
  EXPECT_LE(checks.started().size(), started + 2);

  mobile->stop(EngineKind::Mobile);
  scheduler->stop(EngineKind::Pc);
  checks.releaseAll();
  threads.waitAll();
  EXPECT_FALSE(mobile->active(EngineKind::Mobile));
}

TEST_F(SchedulerTest, ChecksTakeTurnsOnTheProxiesAndWaitWhileAllRest) {
  useKeywords(8);
  setBox(panel().threadBox, "1");
  SchedulerHooks hooks;
  std::vector<Proxy> list(2);
  list[0] = {"http", "", "", "10.0.0.1", 8080};
  list[1] = {"socks5", "u", "p", "10.0.0.2", 1080};
  hooks.proxies = std::make_shared<ProxyRotation>(list);
  hooks.retries = 0;
  // Both proxies fail three transfers in a row: each rests for a minute.
  checks.answerWith([](EngineKind, std::int32_t index) {
    if (index <= 6) return CheckAttemptResult{CheckOutcome::failed, {}, 0, "x"};
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  });
  checks.releaseAll();
  makeScheduler(hooks)->start(EngineKind::Pc);
  advanceUntilEnded(6, std::chrono::seconds(1));
  waitUntilNoCheckRuns();
  refreshNow();
  steadyClock.advance(std::chrono::seconds(30));  // within the rests
  refreshNow();
  EXPECT_EQ(state.pcRun.startedCount, 6);
  // The thread box tells why nothing starts.
  EXPECT_EQ(controls.toolTip(WindowId::Rank, panel().threadBox), gbk("所有代理都不可用"));
  advanceUntilEnded(8, std::chrono::seconds(31), 10);
  EXPECT_EQ(controls.toolTip(WindowId::Rank, panel().threadBox), "");
  finishRun();
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    expected.push_back(list[0].url());
    expected.push_back(list[1].url());
  }
  EXPECT_EQ(checks.proxies(), expected);
  EXPECT_EQ(state.failedChecks.keywordIndexes(EngineKind::Pc), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace zv
