#include "rank/pace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/text_codec.h"

namespace zv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = AdaptivePace::TimePoint;

// Drives a pace on a clock of its own: every answer comes from a check that started after the last one.
class PaceDriver {
 public:
  explicit PaceDriver(AdaptivePace& pace) : pace_(pace) {}
  void answer(CheckOutcome outcome, int times = 1) {
    for (int i = 0; i < times; ++i) {
      const TimePoint started = now_;
      now_ += milliseconds(10);
      pace_.onOutcome(outcome, started, now_);
    }
  }
  TimePoint now() const { return now_; }

 private:
  AdaptivePace& pace_;
  TimePoint now_{};
};

// The blocks that make one slow-down, each from a check started after the last one.
constexpr int kBlocks = AdaptivePace::kBlocksForSlowDown;
constexpr int kRun = AdaptivePace::kCleanRunForStep;

TEST(AdaptivePace, ManyBlocksHalveTheChecksThenStretchTheInterval) {
  AdaptivePace pace(16);
  PaceDriver site(pace);
  EXPECT_EQ(pace.allowedConcurrency(), 16);
  EXPECT_EQ(pace.minimumInterval(), milliseconds(0));
  EXPECT_FALSE(pace.slowed());
  struct Step {
    int concurrency;
    milliseconds interval;
  };
  const std::vector<Step> afterEachSlowDown = {
      {8, milliseconds(0)}, {4, milliseconds(0)}, {2, milliseconds(0)}, {1, milliseconds(0)},
      {1, seconds(1)},      {1, seconds(2)},      {1, seconds(4)},      {1, seconds(8)},
      {1, seconds(16)},     {1, seconds(30)},     {1, seconds(30)}};
  for (const Step& step : afterEachSlowDown) {
    site.answer(CheckOutcome::blocked, kBlocks - 1);
    EXPECT_TRUE(pace.allowedConcurrency() > step.concurrency || pace.minimumInterval() < step.interval ||
                step.interval == AdaptivePace::kLongestInterval);
    site.answer(CheckOutcome::blocked);
    EXPECT_EQ(pace.allowedConcurrency(), step.concurrency);
    EXPECT_EQ(pace.minimumInterval(), step.interval);
  }
  EXPECT_TRUE(pace.slowed());
  EXPECT_EQ(pace.userThreads(), 16);
}

TEST(AdaptivePace, ARefusalNowAndThenDoesNotSlowItDown) {
  AdaptivePace pace(10);
  PaceDriver site(pace);
  // One block in every fifteen answers: fewer than a tenth of any fifty.
  for (int i = 0; i < 600; ++i) site.answer(i % 15 == 0 ? CheckOutcome::blocked : CheckOutcome::ranked);
  EXPECT_EQ(pace.allowedConcurrency(), 10);
  EXPECT_FALSE(pace.slowed());
  // A tenth of the latest fifty is enough.
  site.answer(CheckOutcome::ranked, 50);
  for (int i = 0; i < 50; ++i) site.answer(i % 10 == 9 ? CheckOutcome::blocked : CheckOutcome::not_ranked);
  EXPECT_EQ(pace.allowedConcurrency(), 5);
}

TEST(AdaptivePace, BlocksOfChecksStartedBeforeTheSlowDownCountOnce) {
  AdaptivePace pace(32);
  const TimePoint start{};
  // 32 checks started together; all come back blocked.
  for (int i = 0; i < 32; ++i)
    pace.onOutcome(CheckOutcome::blocked, start, start + seconds(1) + milliseconds(i));
  EXPECT_EQ(pace.allowedConcurrency(), 16);
  // Checks started after the slow-down and blocked again slow it further, once there are enough.
  for (int i = 0; i < kBlocks; ++i)
    pace.onOutcome(CheckOutcome::blocked, start + seconds(2), start + seconds(3) + milliseconds(i));
  EXPECT_EQ(pace.allowedConcurrency(), 8);
}

TEST(AdaptivePace, RunsOfCleanAnswersStepBackUp) {
  AdaptivePace pace(4);
  PaceDriver site(pace);
  site.answer(CheckOutcome::blocked, 5 * kBlocks);  // 4, 2, 1, then 1 s, 2 s, 4 s apart
  ASSERT_EQ(pace.allowedConcurrency(), 1);
  ASSERT_EQ(pace.minimumInterval(), seconds(4));

  site.answer(CheckOutcome::ranked, kRun - 1);
  EXPECT_EQ(pace.allowedConcurrency(), 1);  // one short of a run
  site.answer(CheckOutcome::not_ranked);
  EXPECT_EQ(pace.allowedConcurrency(), 2);
  EXPECT_EQ(pace.minimumInterval(), seconds(2));

  // Failed and unparsed answers neither count towards a run nor break it; a block breaks it.
  site.answer(CheckOutcome::ranked, kRun / 2);
  site.answer(CheckOutcome::failed, 5);
  site.answer(CheckOutcome::unparsed, 5);
  site.answer(CheckOutcome::ranked, kRun - kRun / 2 - 1);
  EXPECT_EQ(pace.allowedConcurrency(), 2);
  site.answer(CheckOutcome::ranked);
  EXPECT_EQ(pace.allowedConcurrency(), 3);
  EXPECT_EQ(pace.minimumInterval(), seconds(1));

  site.answer(CheckOutcome::ranked, kRun - 1);
  site.answer(CheckOutcome::blocked);
  EXPECT_EQ(pace.allowedConcurrency(), 3);  // one block: the run starts over, nothing slows
  site.answer(CheckOutcome::ranked, kRun - 1);
  EXPECT_EQ(pace.allowedConcurrency(), 3);

  // Below a second the interval goes.
  site.answer(CheckOutcome::ranked, 1);
  EXPECT_EQ(pace.allowedConcurrency(), 4);
  EXPECT_EQ(pace.minimumInterval(), milliseconds(0));
  EXPECT_FALSE(pace.slowed());
  site.answer(CheckOutcome::ranked, 100);
  EXPECT_EQ(pace.allowedConcurrency(), 4);  // never above the user's own count
}

// Whatever the site did, enough clean answers bring the pace exactly back to the user's settings, and the
// pace always stays within them.
TEST(AdaptivePace, AlwaysReturnsToTheUsersSettings) {
  std::mt19937 engine(2024);
  for (int round = 0; round < 200; ++round) {
    const int userThreads = 1 + static_cast<int>(engine() % 64);
    AdaptivePace pace(userThreads);
    PaceDriver site(pace);
    const int answers = static_cast<int>(engine() % 400);
    for (int i = 0; i < answers; ++i) {
      const unsigned roll = engine() % 10;
      site.answer(roll < 2 ? CheckOutcome::blocked : roll < 3 ? CheckOutcome::failed : CheckOutcome::ranked);
      ASSERT_GE(pace.allowedConcurrency(), 1);
      ASSERT_LE(pace.allowedConcurrency(), userThreads);
      ASSERT_LE(pace.minimumInterval(), AdaptivePace::kLongestInterval);
    }
    // Each step needs a run; there are at most userThreads - 1 concurrency steps and 6 interval steps.
    const int enough = AdaptivePace::kCleanRunForStep * (userThreads - 1 + 6);
    site.answer(CheckOutcome::not_ranked, enough);
    EXPECT_EQ(pace.allowedConcurrency(), userThreads) << round;
    EXPECT_EQ(pace.minimumInterval(), milliseconds(0)) << round;
    EXPECT_FALSE(pace.slowed());
  }
}

TEST(AdaptivePace, FollowsTheUsersThreadCount) {
  AdaptivePace unslowed(5);
  unslowed.setUserThreads(12);
  EXPECT_EQ(unslowed.allowedConcurrency(), 12);
  unslowed.setUserThreads(0);
  EXPECT_EQ(unslowed.userThreads(), 1);
  EXPECT_EQ(unslowed.allowedConcurrency(), 1);
  EXPECT_EQ(AdaptivePace(-3).allowedConcurrency(), 1);

  AdaptivePace slowed(20);
  PaceDriver site(slowed);
  site.answer(CheckOutcome::blocked, kBlocks);  // 10
  slowed.setUserThreads(40);
  EXPECT_EQ(slowed.allowedConcurrency(), 10);  // a slowed pace does not jump up
  EXPECT_EQ(slowed.userThreads(), 40);
  slowed.setUserThreads(6);
  EXPECT_EQ(slowed.allowedConcurrency(), 6);
  site.answer(CheckOutcome::ranked, kRun);  // the interval goes; the concurrency is already the user's
  EXPECT_EQ(slowed.allowedConcurrency(), 6);
  EXPECT_FALSE(slowed.slowed());
}

TEST(AdaptivePace, StartsWaitForTheInterval) {
  AdaptivePace pace(8);
  const TimePoint last{seconds(100)};
  EXPECT_TRUE(pace.mayStart(last, last));
  EXPECT_TRUE(pace.mayStart(last, std::nullopt));
  PaceDriver site(pace);
  site.answer(CheckOutcome::blocked, 5 * kBlocks);  // 4, 2, 1, then 1 s, then 2 s
  struct Case {
    milliseconds sinceLast;
    bool mayStart;
  };
  const std::vector<Case> cases = {
      {milliseconds(0), false}, {milliseconds(1999), false}, {seconds(2), true}, {seconds(60), true}};
  for (const Case& c : cases)
    EXPECT_EQ(pace.mayStart(last + c.sinceLast, last), c.mayStart) << c.sinceLast.count();
  EXPECT_TRUE(pace.mayStart(last, std::nullopt));
}

TEST(AdaptivePace, DescribesItselfForATooltip) {
  AdaptivePace pace(5);
  PaceDriver site(pace);
  EXPECT_EQ(gbkToUtf8(pace.paceText()), "当前并发 5，无间隔");
  std::vector<std::string> texts;
  for (int i = 0; i < 7; ++i) {
    site.answer(CheckOutcome::blocked, kBlocks);
    texts.push_back(gbkToUtf8(pace.paceText()));
  }
  for (int i = 0; i < 4; ++i) {
    site.answer(CheckOutcome::ranked, kRun);
    texts.push_back(gbkToUtf8(pace.paceText()));
  }
  const std::vector<std::string> expected = {
      "当前并发 2，无间隔",   "当前并发 1，无间隔",   "当前并发 1，间隔 1秒",  "当前并发 1，间隔 2秒",
      "当前并发 1，间隔 4秒", "当前并发 1，间隔 8秒", "当前并发 1，间隔 16秒", "当前并发 2，间隔 8秒",
      "当前并发 3，间隔 4秒", "当前并发 4，间隔 2秒", "当前并发 5，间隔 1秒"};
  EXPECT_EQ(texts, expected);
}

TEST(AdaptivePace, StaysConsistentUnderConcurrentUse) {
  AdaptivePace pace(24);
  std::atomic<int> clockTicks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const TimePoint started{milliseconds(clockTicks.fetch_add(1))};
        const CheckOutcome outcome = (i + t) % 17 == 0 ? CheckOutcome::blocked : CheckOutcome::ranked;
        pace.onOutcome(outcome, started, started + milliseconds(5));
        const int allowed = pace.allowedConcurrency();
        ASSERT_GE(allowed, 1);
        ASSERT_LE(allowed, 24);
        (void)pace.mayStart(started, started);
        (void)pace.paceText();
        if (i % 500 == 0) pace.setUserThreads(24);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(pace.minimumInterval(), AdaptivePace::kLongestInterval);
}

}  // namespace
}  // namespace zv
