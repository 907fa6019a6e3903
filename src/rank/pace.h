#pragma once
// How fast one engine's checks may go: the site's verification answers slow them down, and a run of clean
// answers brings them back, step by step, to the user's own thread count. Thread-safe; the clock is the
// caller's, so nothing here sleeps.
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "state/check_outcome.h"

namespace zv {

class AdaptivePace {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kFirstInterval{1000};
  static constexpr std::chrono::milliseconds kLongestInterval{30000};
  // Clean answers in a row that earn one step back up. Twenty left a site that admits so many a second
  // used at two thirds of what it admits; ten reach over four fifths, for twice the refusals on the way.
  static constexpr int kCleanRunForStep = 10;
  // The site's latest answers weighed for a slow-down, and the blocks among them that call for one: a
  // site that pushes back refuses many answers, while a refusal now and then is no reason to crawl.
  static constexpr int kAnswerWindow = 50;
  static constexpr int kBlocksForSlowDown = 5;

  explicit AdaptivePace(int userThreads);

  // A check that started at `startedAt` ended at `now` with `outcome`. Once kBlocksForSlowDown of the
  // latest kAnswerWindow answers are blocked, the pace slows down and starts weighing afresh: the
  // concurrency halves, and once it is down to one the interval between starts begins at kFirstInterval
  // and doubles with each further slow-down, at most kLongestInterval. A block of a check that started
  // before the last slow-down is not weighed: it was asked under the old pace, and counting it would
  // throttle many workers down to one at once.
  // Ranked and not-ranked answers are clean; a run of kCleanRunForStep of them steps the concurrency up by
  // one and halves the interval (below kFirstInterval it goes). Failed and unparsed answers say nothing
  // about the site's patience and change nothing.
  void onOutcome(CheckOutcome outcome, TimePoint startedAt, TimePoint now);
  // The user changed the thread count (below 1 counts as 1): an unslowed pace follows it at once; a
  // slowed one never runs more than it.
  void setUserThreads(int userThreads);

  int userThreads() const;
  int allowedConcurrency() const;
  std::chrono::milliseconds minimumInterval() const;
  bool slowed() const;
  // Whether a check may start at `now`, as far as the interval goes, when the last one started at
  // `lastStart` (empty when none has yet). The concurrency is the caller's to compare.
  bool mayStart(TimePoint now, std::optional<TimePoint> lastStart) const;
  // For a tooltip, in code page 936: "当前并发 3，间隔 4秒", or "当前并发 5，无间隔".
  std::string paceText() const;

 private:
  mutable std::mutex mutex_;
  int userThreads_;
  int concurrency_;
  std::chrono::milliseconds interval_{0};
  int cleanRun_ = 0;
  std::optional<TimePoint> lastSlowDown_;
  std::deque<bool> latestAnswers_;  // true: blocked; at most kAnswerWindow
  int blocksInWindow_ = 0;
};

}  // namespace zv
