#pragma once
// Test doubles for the scheduler: checks that block until the test releases them, a clock the test sets,
// and a sleep that tells the test when the scheduler has nothing to do. Waits are bounded so that a
// fault shows as a failed expectation rather than a hung test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rank/scheduler.h"
#include "state/app_state.h"
#include "state/check_outcome.h"

namespace zv::testing {

inline constexpr std::chrono::seconds kEventTimeout{20};

class BlockingChecks {
 public:
  // How an attempt ends, asked once the attempt is released; unset: not ranked.
  using Answer = std::function<CheckAttemptResult(EngineKind engine, std::int32_t keywordIndex)>;
  void answerWith(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // How an attempt ends when it depends on the result page looked at; it goes before answerWith's.
  using PageAnswer =
      std::function<CheckAttemptResult(EngineKind engine, std::int32_t keywordIndex, ResultPage)>;
  void answerPagesWith(PageAnswer answer) {
    std::lock_guard lock(mutex_);
    pageAnswer_ = std::move(answer);
  }

  // The scheduler's check: records the keyword and the proxy, waits for release, gives the answer.
  CheckAttemptResult run(EngineKind engine, std::int32_t keywordIndex, const std::string& proxyUrl = {},
                         ResultPage page = {}) {
    Answer answer;
    PageAnswer pageAnswer;
    {
      std::unique_lock lock(mutex_);
      started_.push_back(keywordIndex);
      startedPages_.push_back(page);
      startedKeys_.emplace_back(int(engine), keywordIndex);
      proxies_.push_back(proxyUrl);
      ++running_;
      mostRunning_ = std::max(mostRunning_, running_);
      changed_.notify_all();
      changed_.wait(lock, [&] { return releaseAll_ || released_.count({int(engine), keywordIndex}) > 0; });
      // A keyword that is retried blocks again until released again.
      released_.erase({int(engine), keywordIndex});
      --running_;
      ended_.push_back(keywordIndex);
      answer = answer_;
      pageAnswer = pageAnswer_;
      changed_.notify_all();
    }
    if (pageAnswer) return pageAnswer(engine, keywordIndex, page);
    if (answer) return answer(engine, keywordIndex);
    return CheckAttemptResult{CheckOutcome::not_ranked, {}, 200, {}};
  }
  // The scheduler's check hook.
  std::function<CheckAttemptResult(EngineKind, std::int32_t, const std::string&, ResultPage)> hook() {
    return [this](EngineKind engine, std::int32_t keywordIndex, const std::string& proxyUrl,
                  ResultPage page) { return run(engine, keywordIndex, proxyUrl, page); };
  }

  void release(std::int32_t keywordIndex, EngineKind engine = EngineKind::Pc) {
    std::lock_guard lock(mutex_);
    released_.insert({int(engine), keywordIndex});
    changed_.notify_all();
  }
  // Releases the checks started so far; later ones block again.
  void releaseStarted() {
    std::lock_guard lock(mutex_);
    released_.insert(startedKeys_.begin(), startedKeys_.end());
    changed_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mutex_);
    releaseAll_ = true;
    changed_.notify_all();
  }
  bool waitEnded(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventTimeout, [&] { return ended_.size() >= count; });
  }
  bool waitStarted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventTimeout, [&] { return started_.size() >= count; });
  }
  std::vector<std::int32_t> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // The result page of each start, in the order of started().
  std::vector<ResultPage> startedPages() const {
    std::lock_guard lock(mutex_);
    return startedPages_;
  }
  std::vector<std::int32_t> ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  std::vector<std::string> proxies() const {
    std::lock_guard lock(mutex_);
    return proxies_;
  }
  int running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  int mostRunning() const {
    std::lock_guard lock(mutex_);
    return mostRunning_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int32_t> started_;
  std::vector<ResultPage> startedPages_;
  std::vector<std::int32_t> ended_;
  std::vector<std::pair<int, std::int32_t>> startedKeys_;  // (engine, keyword)
  std::vector<std::string> proxies_;                       // of each start
  Answer answer_;
  PageAnswer pageAnswer_;
  std::set<std::pair<int, std::int32_t>> released_;
  bool releaseAll_ = false;
  int running_ = 0;
  int mostRunning_ = 0;
};

// Counts the scheduler's sleeps. A sleep lasts until the scheduler is woken: there is no tick, so the
// panel changes only when the test makes something happen.
class SleepProbe {
 public:
  void sleep(SchedulerWakeup& wakeup, std::uint64_t seen) {
    {
      std::lock_guard lock(mutex_);
      ++sleeps_;
      lastSeen_[&wakeup] = seen;
      changed_.notify_all();
    }
    wakeup.waitFor(seen, std::chrono::hours(1));
  }
  int sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Waits until the scheduler has gone to sleep more than `seen` times.
  bool waitSleepsAfter(int seen) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kEventTimeout, [&] { return sleeps_ > seen; });
  }
  // Waits until the scheduler sleeps after a pass that began once `wakeup` had reached `generation`,
  // so everything it shows was read after that moment.
  bool waitSleepFrom(const SchedulerWakeup& wakeup, std::uint64_t generation,
                     std::chrono::milliseconds timeout = kEventTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      const auto it = lastSeen_.find(&wakeup);
      return it != lastSeen_.end() && it->second >= generation;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int sleeps_ = 0;
  std::map<const SchedulerWakeup*, std::uint64_t> lastSeen_;
};

// The scheduler's refresh clock. Left running, every reading is a tick later than the one before, so
// every pass of the scheduler refreshes its panel; held, it moves only when the test advances it.
class FakeRefreshClock {
 public:
  std::chrono::steady_clock::time_point now() {
    if (running_) ticks_ += 1;
    return std::chrono::steady_clock::time_point(kSchedulerRefreshTick * ticks_.load());
  }
  void hold() { running_ = false; }
  void advanceOneTick() { ticks_ += 1; }

 private:
  std::atomic<bool> running_{true};
  std::atomic<std::int64_t> ticks_{0};
};

// The clock of retries, pacing and proxy rests, moved only by the test.
class FakeSteadyClock {
 public:
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_.load()));
  }
  void advance(std::chrono::milliseconds by) { millis_ += by.count(); }

 private:
  std::atomic<std::int64_t> millis_{1'000'000};
};

class FakeClock {
 public:
  std::int64_t now() const { return seconds_.load(); }
  void set(std::int64_t seconds) { seconds_ = seconds; }
  void advance(std::int64_t seconds) { seconds_ += seconds; }

 private:
  std::atomic<std::int64_t> seconds_{1'535'342'400};
};

}  // namespace zv::testing
