#include "run/check_run.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "state/background_threads.h"
#include "support/fake_checks.h"
#include "support/fake_keeper.h"
#include "support/fixed_run_view.h"

namespace zv {
namespace {

// An observer with one worker that remembers every event, and may refuse to keep some attempts.
class RecordingObserver : public test::FixedRunView {
 public:
  RecordingObserver() : FixedRunView(1) {}

  Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) override {
    {
      std::lock_guard lock(mutex_);
      if (phase == Phase::begins) events_.push_back("begins " + std::to_string(progress.completed));
      if (phase == Phase::ends) events_.push_back("ends");
    }
    return FixedRunView::refresh(engine, phase, progress);
  }
  bool attemptEnded(const AttemptReport& report) override {
    std::lock_guard lock(mutex_);
    events_.push_back("attempt " + std::to_string(report.keywordIndex));
    return refused.count(report.keywordIndex) == 0;
  }
  void runEnded(EngineKind, bool finished) override {
    std::lock_guard lock(mutex_);
    events_.push_back(finished ? "runEnded finished" : "runEnded stopped");
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::set<std::int32_t> refused;  // set before the run

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class CheckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) state.keywordList.append("kw" + std::to_string(i));
  }
  void TearDown() override {
    if (run) run->stop();
    checks.releaseAll();
    threads.waitAll();
  }

  std::shared_ptr<CheckRun> makeRun(std::shared_ptr<RunKeeper> keeper,
                                    CheckRun::Stopped stopped = CheckRun::Stopped::endsFinished) {
    SchedulerHooks hooks;
    hooks.check = checks.hook();
    hooks.retries = 0;
    hooks.startThread = [this](std::function<void()> work) { return threads.start(work); };
    hooks.shuttingDown = [] { return false; };
    run = CheckRun::create(EngineKind::Pc, state, observer, std::move(keeper), hooks, stopped);
    return run;
  }

  AppState state;
  BackgroundThreads threads;
  testing::BlockingChecks checks;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  std::shared_ptr<CheckRun> run;
};

// Each attempt reaches the observer and then the keeper, except one the observer could not keep; the
// run's end reaches the keeper and the observer once, before the view shows it.
TEST_F(CheckRunTest, TheObserverHearsEachAttemptAndTheEndOnceAndBeforeTheKeeper) {
  auto keeper = std::make_shared<test::FakeKeeper>();
  observer->refused = {3};
  checks.releaseAll();
  ASSERT_TRUE(makeRun(keeper)->start().begun);
  threads.waitAll();

  EXPECT_EQ(observer->events(), (std::vector<std::string>{"begins 0", "attempt 1", "attempt 2", "attempt 3",
                                                          "attempt 4", "runEnded finished", "ends"}));
  EXPECT_EQ(keeper->attempts(), (std::vector<std::int32_t>{1, 2, 4}));
  EXPECT_EQ(keeper->ends(), std::vector<bool>{true});
  EXPECT_EQ(keeper->calls, std::vector<std::string>{"beginNew"});
  EXPECT_FALSE(run->active());
}

TEST_F(CheckRunTest, AFirstStartTakesUpAnEarlierRunOnlyWhenTheCallerSaysSo) {
  struct Case {
    const char* name;
    bool offer;  // a decision is given
    bool yes;
    bool tookUp;  // false: another copy took the earlier run meanwhile
    std::vector<std::int32_t> left;
    std::vector<std::string> calls;
    std::vector<std::int32_t> checked;
    const char* begins;  // the done count the run begins with
  };
  const Case cases[] = {
      {"no decision", false, false, true, {2, 4}, {"beginNew"}, {1, 2, 3, 4}, "begins 0"},
      {"declined", true, false, true, {2, 4}, {"unfinished", "beginNew"}, {1, 2, 3, 4}, "begins 0"},
      {"taken up", true, true, true, {2, 4}, {"unfinished", "takeUp"}, {2, 4}, "begins 2"},
      {"taken meanwhile",
       true,
       true,
       false,
       {1, 2, 3, 4},
       {"unfinished", "takeUp"},
       {1, 2, 3, 4},
       "begins 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState fresh;
    for (int i = 1; i <= 4; ++i) fresh.keywordList.append("kw" + std::to_string(i));
    testing::BlockingChecks caseChecks;
    caseChecks.releaseAll();
    auto caseObserver = std::make_shared<RecordingObserver>();
    auto keeper = std::make_shared<test::FakeKeeper>();
    keeper->earlier = RunKeeper::Unfinished{2, 4, 0};
    keeper->left = c.left;
    keeper->tookUpOffered = c.tookUp;
    SchedulerHooks hooks;
    hooks.check = caseChecks.hook();
    hooks.startThread = [this](std::function<void()> work) { return threads.start(work); };
    hooks.shuttingDown = [] { return false; };
    auto caseRun = CheckRun::create(EngineKind::Pc, fresh, caseObserver, keeper, hooks);

    std::vector<std::int32_t> asked;
    CheckRun::TakeUpEarlier decide;
    if (c.offer) {
      decide = [&](const RunKeeper::Unfinished& earlier) {
        asked.push_back(earlier.done);
        return c.yes;
      };
    }
    const CheckRun::Started started = caseRun->start(decide);
    threads.waitAll();

    EXPECT_TRUE(started.begun);
    EXPECT_EQ(started.earlier.has_value(), c.offer);
    EXPECT_EQ(started.tookUp, c.yes && c.tookUp);
    EXPECT_EQ(asked, c.offer ? std::vector<std::int32_t>{2} : std::vector<std::int32_t>{});
    EXPECT_EQ(keeper->calls, c.calls);
    EXPECT_EQ(caseChecks.started(), c.checked);
    EXPECT_EQ(caseObserver->events().front(), c.begins);
    EXPECT_EQ(fresh.pcRun.startedCount, 4);
  }
}

// A Stop ends the run (the keeper hears it stopped); the next Start carries on with the same run from the
// keyword after the last handed out, and nothing is checked twice.
TEST_F(CheckRunTest, StopThenStartCarriesOnWithTheSameRun) {
  auto keeper = std::make_shared<test::FakeKeeper>();
  makeRun(keeper);
  ASSERT_TRUE(run->start().begun);
  ASSERT_TRUE(checks.waitStarted(1));
  EXPECT_FALSE(run->start().begun);  // still active
  run->stop();
  checks.releaseAll();
  threads.waitAll();
  EXPECT_EQ(keeper->ends(), std::vector<bool>{false});
  EXPECT_FALSE(run->active());

  ASSERT_TRUE(run->start().begun);
  threads.waitAll();
  EXPECT_EQ(keeper->calls, (std::vector<std::string>{"beginNew", "carryOn"}));
  EXPECT_EQ(checks.started(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(keeper->attempts(), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(keeper->ends(), (std::vector<bool>{false, true}));
}

// A Stop after every keyword was handed out: the window's run is finished, the command line's stays open
// for a resume. A later run that is not stopped finishes either way.
TEST_F(CheckRunTest, AStoppedRunStaysOpenOnlyWhenAskedTo) {
  for (const CheckRun::Stopped stopped : {CheckRun::Stopped::endsFinished, CheckRun::Stopped::staysOpen}) {
    AppState one;
    one.keywordList.append("kw1");
    testing::BlockingChecks caseChecks;
    auto keeper = std::make_shared<test::FakeKeeper>();
    SchedulerHooks hooks;
    hooks.check = caseChecks.hook();
    hooks.startThread = [this](std::function<void()> work) { return threads.start(work); };
    hooks.shuttingDown = [] { return false; };
    auto caseRun = CheckRun::create(EngineKind::Pc, one, observer, keeper, hooks, stopped);
    ASSERT_TRUE(caseRun->start().begun);
    ASSERT_TRUE(caseChecks.waitStarted(1));
    caseRun->stop();
    caseChecks.releaseAll();
    threads.waitAll();
    // Checked again, unstopped.
    one.failedChecks.record(EngineKind::Pc, 1, "kw1", "HTTP 500");
    ASSERT_TRUE(caseRun->recheckFailed());
    threads.waitAll();
    EXPECT_EQ(keeper->ends(), (std::vector<bool>{stopped == CheckRun::Stopped::endsFinished, true}));
    EXPECT_EQ(keeper->calls, (std::vector<std::string>{"beginNew", "carryOn"}));
  }
}

}  // namespace
}  // namespace zv
