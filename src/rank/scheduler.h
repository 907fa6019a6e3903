#pragma once
// The check scheduler of one engine: keeps up to the panel's thread count of checks running, hands each
// new check the next keyword, and keeps the panel's counters, progress and time estimates fresh.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/controls.h"
#include "state/app_state.h"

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

// How often a scheduler refreshes its panel: each refresh is one call to the interface thread, however
// many checks start or end in between.
inline constexpr std::chrono::milliseconds kSchedulerRefreshTick{100};

// What the scheduler needs from outside; a hook left empty takes the real one.
struct SchedulerHooks {
  // The body of one worker thread: checkKeyword.
  std::function<void(EngineKind, std::int32_t keywordIndex)> check;
  // The clock of the elapsed time, in whole seconds.
  std::function<std::int64_t()> nowSeconds;
  // The clock that says when the next refresh is due.
  std::function<std::chrono::steady_clock::time_point()> refreshClock;
  // Starts `work` on a thread of its own; false when no thread could be started.
  std::function<bool(std::function<void()> work)> startThread;
  // True once the program shuts down.
  std::function<bool()> shuttingDown;
  // Sleeps until `wakeup` is notified after `seen`, or `timeout` (the time to the next refresh) passes.
  std::function<void(SchedulerWakeup& wakeup, std::uint64_t seen, std::chrono::milliseconds timeout)> sleep;
};

class CheckScheduler : public std::enable_shared_from_this<CheckScheduler> {
 public:
  // Controls and state outlive every thread the scheduler starts (shutdown waits for them).
  static std::shared_ptr<CheckScheduler> create(Controls& controls, AppState& state,
                                                SchedulerHooks hooks = {});

  // The Start click: false, and nothing done, while the engine's scheduler still runs; otherwise sets
  // `running` and starts scheduleChecks on a thread of its own.
  bool start(EngineKind engine);
  // The Stop click: clears `running`; checks already running finish.
  void stop(EngineKind engine);
  // The thread count box was changed through its buttons: the scheduler reads it at once.
  void threadCountChanged(EngineKind engine);
  // True from start() until the run's last check has finished and the buttons are enabled again.
  bool active(EngineKind engine) const;

  // The run itself, on the calling thread. While it runs the panel is refreshed once a tick, each time
  // with one call to the interface thread that reads the thread count and the total and shows the
  // figures, the detected count and the new result rows.
  void scheduleChecks(EngineKind engine);

  // What wakes the engine's sleeping scheduler.
  SchedulerWakeup& wakeup(EngineKind engine);

 private:
  // What a refresh read from the panel.
  struct PanelReading {
    bool open = false;  // the RankWindow is still there
    std::int32_t threads = 0;
  };
  enum class RunButtons { Keep, Disable, Enable };

  CheckScheduler(Controls& controls, AppState& state, SchedulerHooks hooks);
  void setRunButtons(EngineKind engine, bool enabled);
  PanelReading refreshPanel(EngineKind engine, std::int64_t startTime, RunButtons buttons = RunButtons::Keep);
  bool startWorker(EngineKind engine);

  Controls& controls_;
  AppState& state_;
  SchedulerHooks hooks_;
  std::array<SchedulerWakeup, 2> wakeups_;
  std::array<std::atomic<bool>, 2> refreshWanted_{};
};

}  // namespace zv
