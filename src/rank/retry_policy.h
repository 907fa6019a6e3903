#pragma once
// When a check that did not end final is tried again: an exponential back-off with jitter, and a queue
// in which such keywords wait for their time without holding a worker.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "state/check_outcome.h"

namespace zv {

class RetryBackoff {
 public:
  // Uniform in [0, 1); called from any thread.
  using RandomSource = std::function<double()>;
  static constexpr std::chrono::milliseconds kFirstDelay{2000};
  static constexpr std::chrono::milliseconds kLongestDelay{60000};

  // `retries` after the first attempt (below 0 counts as 0); an empty source takes a random one.
  explicit RetryBackoff(int retries, RandomSource random = {});

  int retries() const { return retries_; }
  // Whether a check whose attempt number `attempt` (1 for the first) just ended unfinished gets another.
  bool mayRetry(int attempt) const { return attempt >= 1 && attempt <= retries_; }
  // The wait after attempt number `attempt`: the base doubles from kFirstDelay with each attempt, capped
  // at kLongestDelay, and the wait lies between half the base and the whole of it ("equal jitter"), so
  // that keywords that failed together do not come back together.
  std::chrono::milliseconds delayAfter(int attempt) const;

 private:
  int retries_;
  RandomSource random_;
};

// Keywords of one engine waiting to be checked again. Thread-safe.
class RetryQueue {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Entry {
    std::int32_t keywordIndex = 0;
    int attempt = 0;  // the number of the attempt that is due: 2 for the first retry
    TimePoint due{};
    ResultPage page;  // the result page the attempt looks at
  };

  explicit RetryQueue(RetryBackoff backoff) : backoff_(std::move(backoff)) {}

  // The keyword's attempt number `attempt` ended unfinished at `now`: queues it for the next attempt
  // after the back-off, on the same result page. False, and nothing queued, when it has used all its
  // retries.
  bool push(std::int32_t keywordIndex, int attempt, TimePoint now, ResultPage page = {});
  // An entry taken out that could not be started goes back as it was.
  void putBack(const Entry& entry);
  // The earliest entry that is due at `now` (first queued first among equals), taken out of the queue.
  std::optional<Entry> popDue(TimePoint now);
  // When the earliest entry falls due; empty when the queue is empty.
  std::optional<TimePoint> nextDue() const;
  std::size_t size() const;
  // Takes every entry out, due or not (a run that stops hands its keywords back).
  std::vector<Entry> takeAll();

 private:
  const RetryBackoff backoff_;
  mutable std::mutex mutex_;
  std::multimap<TimePoint, Entry> waiting_;  // a multimap keeps equal due times in the order queued
};

}  // namespace zv
