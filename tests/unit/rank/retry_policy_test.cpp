/*
 * Checks the back-off arithmetic first, then the queue that applies it. A test hands RetryBackoff
 * a jitter source and RetryQueue owns such a back-off, so push turns an attempt number and a time
 * into a due time, and popDue gives the entry back once that time has come. Times are passed in as
 * arguments, so the tests need no sleeping.
 */
#include "rank/retry_policy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace zv {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = RetryQueue::TimePoint;

// The value is captured by copy because the lambda outlives this call.
RetryBackoff::RandomSource always(double value) {
  return [value] { return value; };
}

TEST(RetryBackoff, DoublesFromTwoSecondsUpToAMinuteWithinItsJitter) {
  struct Case {
    int attempt;
    milliseconds base;
  };
  // The base doubles as 2, 4, 8, 16, 32 and is then capped at 60 rather than reaching 64; attempt
  // 1000 checks that a huge exponent cannot overflow past the cap.
  const std::vector<Case> cases = {{1, seconds(2)},  {2, seconds(4)},  {3, seconds(8)},  {4, seconds(16)},
                                   {5, seconds(32)}, {6, seconds(60)}, {7, seconds(60)}, {1000, seconds(60)}};
  for (const Case& c : cases) {
    // The wait is half the base plus the jitter's share of the other half: for attempt 1, 1000 ms
    // at 0.0 and 1500 ms at 0.5.
    EXPECT_EQ(RetryBackoff(10, always(0.0)).delayAfter(c.attempt), c.base / 2) << c.attempt;
    EXPECT_EQ(RetryBackoff(10, always(0.5)).delayAfter(c.attempt), c.base * 3 / 4) << c.attempt;
    // Fractions of a millisecond are dropped: 1000 + 0.999999 * 1000 gives 1999 ms.
    EXPECT_EQ(RetryBackoff(10, always(0.999999)).delayAfter(c.attempt), c.base - milliseconds(1))
        << c.attempt;
  }
  // A source that strays outside [0, 1) still keeps the wait within its bounds.
  EXPECT_EQ(RetryBackoff(2, always(-3.0)).delayAfter(1), seconds(1));
  EXPECT_EQ(RetryBackoff(2, always(7.0)).delayAfter(6), seconds(60));
  // Attempt 0 is treated like attempt 1, giving half of 2 s.
  EXPECT_EQ(RetryBackoff(2, always(0.0)).delayAfter(0), seconds(1));
}

TEST(RetryBackoff, NeverPassesItsCapAndDoesNotShrinkOnAverage) {
  std::mt19937 engine(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const RetryBackoff backoff(10, [&] { return unit(engine); });
  milliseconds previousMean{0};
  for (int attempt = 1; attempt <= 12; ++attempt) {
    milliseconds total{0};
    constexpr int kDraws = 2000;
    for (int draw = 0; draw < kDraws; ++draw) {
      const milliseconds delay = backoff.delayAfter(attempt);
      ASSERT_GE(delay, seconds(1));
      ASSERT_LE(delay, RetryBackoff::kLongestDelay);
      total += delay;
    }
    // Once the cap is reached the expected wait stays put, so two sample means may differ by noise.
    const milliseconds mean = total / kDraws;
    // At the cap, waits spread evenly over 30 to 60 s, so a mean of 2000 draws strays by roughly
    // 0.2 s; the 3% slack, about 1.35 s, absorbs that.
    EXPECT_GE(mean.count(), previousMean.count() * 97 / 100) << attempt;
    previousMean = mean;
  }
  // The default source spreads the waits too.
  const RetryBackoff defaultSource(2);
  std::set<milliseconds::rep> seen;
  for (int draw = 0; draw < 50; ++draw) seen.insert(defaultSource.delayAfter(3).count());
  EXPECT_GT(seen.size(), 10u);
  // Attempt 3 has a base of 8 s, so its waits lie from 4000 to 8000 ms; the ordered set holds the
  // extremes at its ends.
  EXPECT_GE(*seen.begin(), 4000);
  EXPECT_LE(*seen.rbegin(), 8000);
}

TEST(RetryBackoff, TheLimitCountsRetriesAfterTheFirstAttempt) {
  struct Case {
    int retries;
    std::vector<bool> mayRetryAfter;  // after attempts 1, 2, 3, 4
  };
  const std::vector<Case> cases = {
      {2, {true, true, false, false}},
      {0, {false, false, false, false}},
      {-4, {false, false, false, false}},
      {3, {true, true, true, false}},
  };
  for (const Case& c : cases) {
    const RetryBackoff backoff(c.retries);
    EXPECT_EQ(backoff.retries(), std::max(c.retries, 0));
    // With no attempt made yet there is nothing to retry, whatever the limit.
    EXPECT_FALSE(backoff.mayRetry(0));
    for (int attempt = 1; attempt <= 4; ++attempt) {
      EXPECT_EQ(backoff.mayRetry(attempt), c.mayRetryAfter[attempt - 1]) << c.retries << " " << attempt;
    }
  }
}

TEST(RetryQueue, HandsKeywordsBackWhenTheyFallDueInOrder) {
  const TimePoint start{};
  RetryQueue queue(RetryBackoff(2, always(0.0)));  // waits of exactly 1 s, then 2 s
  EXPECT_EQ(queue.nextDue(), std::nullopt);
  EXPECT_EQ(queue.popDue(start + seconds(100)), std::nullopt);

  // Pushed first but due last, so the pops below show order by due time, not by insertion.
  ASSERT_TRUE(queue.push(7, 2, start));   // due at 2 s
  ASSERT_TRUE(queue.push(3, 1, start));   // due at 1 s
  ASSERT_TRUE(queue.push(5, 1, start));   // due at 1 s, after 3
  EXPECT_FALSE(queue.push(9, 3, start));  // its retries are used up
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.nextDue(), start + seconds(1));

  EXPECT_EQ(queue.popDue(start + milliseconds(999)), std::nullopt);
  const auto first = queue.popDue(start + seconds(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->keywordIndex, 3);
  // The entry carries the attempt to make next: pushed after attempt 1, it returns as 2.
  EXPECT_EQ(first->attempt, 2);
  EXPECT_EQ(first->due, start + seconds(1));
  EXPECT_EQ(queue.popDue(start + seconds(1))->keywordIndex, 5);
  EXPECT_EQ(queue.popDue(start + seconds(1)), std::nullopt);
  EXPECT_EQ(queue.nextDue(), start + seconds(2));
  const auto last = queue.popDue(start + seconds(30));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->keywordIndex, 7);
  EXPECT_EQ(last->attempt, 3);
  EXPECT_EQ(queue.size(), 0u);
}

TEST(RetryQueue, TakeAllEmptiesTheQueueDueOrNot) {
  const TimePoint start{};
  RetryQueue queue(RetryBackoff(5, always(0.0)));
  queue.push(1, 1, start);
  // After attempt 4 the wait is 8 s, half of 16 s, so neither entry is due at start.
  queue.push(2, 4, start);
  const auto entries = queue.takeAll();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].keywordIndex, 1);
  EXPECT_EQ(entries[1].keywordIndex, 2);
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.nextDue(), std::nullopt);
}

// Many threads pushing and popping at once: every keyword comes back exactly once.
TEST(RetryQueue, LosesAndDoublesNothingUnderConcurrentUse) {
  std::atomic<unsigned> counter{0};
  // The jitter runs from 0.00 to 0.99, so waits stay below 2 s and everything is due by start + 5
  // s.
  RetryQueue queue(RetryBackoff(1, [&] { return (counter.fetch_add(1) % 100) / 100.0; }));
  const TimePoint start{};
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  // Each thread appends only to its own list, so the lists need no lock.
  std::vector<std::vector<std::int32_t>> popped(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Indexes are unique across threads: thread 2 pushes 1000 to 1499.
        queue.push(t * kPerThread + i, 1, start);
        if (auto entry = queue.popDue(start + seconds(5))) popped[t].push_back(entry->keywordIndex);
        (void)queue.size();
        (void)queue.nextDue();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // A multiset keeps duplicates, so a keyword popped twice would show in the counts below.
  std::multiset<std::int32_t> all;
  for (const auto& list : popped) all.insert(list.begin(), list.end());
  while (auto entry = queue.popDue(start + seconds(5))) all.insert(entry->keywordIndex);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (std::int32_t index = 0; index < kThreads * kPerThread; ++index) EXPECT_EQ(all.count(index), 1u);
}

}  // namespace
}  // namespace zv
