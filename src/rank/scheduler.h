#pragma once
// The check scheduler of one engine: keeps up to the user's thread count of checks running, starting them
// no faster than the site's pace through the proxy each goes through allows, hands each new check the next
// keyword or a keyword whose retry is due, and keeps the run's view fresh. A keyword whose check did not end
// final waits in a queue for its retry without holding a worker.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rank/proxy_rotation.h"
#include "rank/retry_policy.h"
#include "rank/site_pace.h"
#include "state/app_state.h"
#include "state/check_outcome.h"

namespace zv {

// Wakes a sleeping scheduler: a check ended, Stop was pressed or the thread count changed.
class SchedulerWakeup {
 public:
  void notify();
  std::uint64_t generation() const;
  // Sleeps until notify() was called after `seen` was read, or `timeout` passed.
  void waitFor(std::uint64_t seen, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

// How often a scheduler refreshes its view: each refresh is one call to the interface thread, however
// many checks start or end in between.
inline constexpr std::chrono::milliseconds kSchedulerRefreshTick{100};

// What an engine's run looks like at a refresh.
struct RunProgress {
  std::int64_t elapsedSeconds = 0;
  std::int32_t completed = 0;  // keywords handed out; the attempts of one keyword count once
  std::int32_t detected = 0;
  int failed = 0;                  // keywords of the engine whose last attempt did not end final
  bool allHandedOut = false;       // every keyword of the run has had its first attempt
  double siteRate = 0;             // starts a second the site's paces allow; 0 while no limit is known
  std::string paceText;            // empty while no limit is known; else "约每秒12次，当前并发 8"
  bool allProxiesResting = false;  // every proxy rests after failing: the checks wait for one to come back
  // At the end: marks the run over. The view calls it where it enables the run's buttons again, so that
  // no Start comes in between.
  std::function<void()> releaseRun;
};

// What shows an engine's run to the user and hears of its attempts: the RankWindow's panel, or the
// command line's progress and output.
class RunView {
 public:
  enum class Phase {
    begins,  // the run starts: its buttons grey
    goesOn,  // a refresh tick
    ends,    // the last check has ended: the buttons come back
  };
  struct Reading {
    bool open = false;         // the view is still there; without it nothing more starts
    std::int32_t threads = 0;  // the thread count the user asks for
  };
  virtual ~RunView() = default;
  // One refresh, on the scheduler's thread.
  virtual Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) = 0;
  // Whether a ranked keyword's row is kept in the run's results. Any thread.
  virtual bool keepsRows(EngineKind engine) = 0;
  // Every attempt that ended, on the worker's thread. False: its record could not be kept here, so what
  // listens after this view (the journal) must not hear of it either.
  virtual bool attemptEnded(const AttemptReport&) { return true; }
  // The run has ended, before the refresh that shows it; `finished`: every keyword was handed out.
  virtual void runEnded(EngineKind, bool /*finished*/) {}
};

// What the scheduler needs from outside; a hook left empty takes the real one.
struct SchedulerHooks {
  // One attempt of a check on one result page, on a worker thread of its own: attemptCheck.
  std::function<CheckAttemptResult(EngineKind, std::int32_t keywordIndex, const std::string& proxyUrl,
                                   ResultPage page)>
      check;
  // The clock of the elapsed time, in whole seconds.
  std::function<std::int64_t()> nowSeconds;
  // The clock that says when the next refresh is due.
  std::function<std::chrono::steady_clock::time_point()> refreshClock;
  // The clock of retries, the pace and the proxies' rests.
  std::function<std::chrono::steady_clock::time_point()> steadyNow;
  // Starts `work` on a thread of its own; false when no thread could be started.
  std::function<bool(std::function<void()> work)> startThread;
  // True once the program shuts down.
  std::function<bool()> shuttingDown;
  // Sleeps until `wakeup` is notified after `seen`, or `timeout` (the time to the next thing due) passes.
  std::function<void(SchedulerWakeup& wakeup, std::uint64_t seen, std::chrono::milliseconds timeout)> sleep;
  // Retries of a check that did not end final; empty: the setting.
  std::optional<int> retries;
  // Result pages looked at for a keyword until one holds a hit; empty: the setting.
  std::optional<int> pages;
  // The jitter of the retries' back-off; empty: random.
  RetryBackoff::RandomSource jitter;
  // The proxies the checks take turns on; null: the checks go direct.
  std::shared_ptr<ProxyRotation> proxies;
  // The paces of the sites, shared with the other engine's scheduler; null: a set of the scheduler's own.
  std::shared_ptr<SitePaces> paces;
};

class CheckScheduler : public std::enable_shared_from_this<CheckScheduler> {
 public:
  // A scheduler shown by `view`.
  static std::shared_ptr<CheckScheduler> create(std::shared_ptr<RunView> view, AppState& state,
                                                SchedulerHooks hooks = {});

  // The Start click: false, and nothing done, while the engine's scheduler still runs; otherwise sets
  // `running` and starts scheduleChecks on a thread of its own, going on from the keyword after the last
  // one handed out.
  bool start(EngineKind engine);
  // Checks the engine's failed keywords again (they are counted as done already). False, and nothing
  // done, while the engine's scheduler runs or when it has no failed keyword.
  bool recheckFailed(EngineKind engine);
  // Checks only `keywords` (1-based, in list order), counting each as done once handed out; the done
  // count goes on from `completed`. For a run that continues where an earlier one stopped.
  bool resume(EngineKind engine, std::vector<std::int32_t> keywords, std::int32_t completed);
  // The Stop click: clears `running`; checks already running finish, waiting retries stay failed.
  void stop(EngineKind engine);
  // The thread count box was changed through its buttons: the scheduler reads it at once.
  void threadCountChanged(EngineKind engine);
  // True from start() until the run's last check has finished and the buttons are enabled again.
  bool active(EngineKind engine) const;
  // The engine's current pace, for a tooltip: "约每秒12次，当前并发 8"; "" while no site limit is known.
  std::string paceText(EngineKind engine) const;

  // The run itself, on the calling thread. While it runs the view is refreshed once a tick.
  void scheduleChecks(EngineKind engine);

  // What wakes the engine's sleeping scheduler.
  SchedulerWakeup& wakeup(EngineKind engine);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  // One attempt to start.
  struct Job {
    std::int32_t keywordIndex = 0;
    int attempt = 1;
    bool fresh = true;  // a first attempt, taken from the run's keywords
    RetryQueue::TimePoint due{};
    std::optional<std::size_t> proxy;
    ResultPage page;  // a page after the first is a job of its own, as is its retry
  };
  // What one engine's run hands out. Set up by the click that starts the run, before its thread starts;
  // afterwards only the run's thread reads it, except the queue, which is thread-safe.
  struct EngineSchedule {
    std::optional<std::vector<std::int32_t>> chosen;  // empty: the whole list from startedCount on
    std::size_t nextChosen = 0;
    bool counted = true;  // handing a keyword out counts it as done
    std::unique_ptr<RetryQueue> retries;
  };

  CheckScheduler(std::shared_ptr<RunView> view, AppState& state, SchedulerHooks hooks);
  bool begin(EngineKind engine, std::optional<std::vector<std::int32_t>> chosen, bool counted);
  RunProgress progress(EngineKind engine, std::int64_t startTime) const;
  bool freshLeft(EngineKind engine) const;
  std::optional<Job> takeJob(EngineKind engine, TimePoint now);
  void putBack(EngineKind engine, const Job& job);
  bool startWorker(EngineKind engine, Job job);
  void runAttempt(EngineKind engine, const Job& job);
  SitePace& sitePace(EngineKind engine, const std::optional<std::size_t>& proxy);

  std::shared_ptr<RunView> view_;
  AppState& state_;
  SchedulerHooks hooks_;
  std::array<SchedulerWakeup, kEngineCount> wakeups_;
  std::array<std::atomic<bool>, kEngineCount> refreshWanted_{};
  std::array<EngineSchedule, kEngineCount> schedules_;
};

}  // namespace zv
