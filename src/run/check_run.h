#pragma once
// One engine's check run as the window and the command line drive it: its scheduler, the keeper that
// records it (the journal, when there is one) and the observer that shows it. The observer hears of each
// attempt before the keeper does, and of the run's end after it.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rank/check_setup.h"
#include "rank/run_keeper.h"
#include "rank/scheduler.h"
#include "state/app_state.h"

namespace zv {

// The scheduler's hooks for `setup`: its retries, its proxies, and the sites' paces, which every run made
// with these hooks shares.
SchedulerHooks schedulerHooks(const CheckSetup& setup);

class CheckRun {
 public:
  // What the journal hears of a run stopped after its last keyword was handed out.
  enum class Stopped {
    endsFinished,  // the run is finished: the window's Stop only ends the retries
    staysOpen,     // the run stays unfinished, so a resume checks what it left open
  };
  // Asked on a first Start that finds an earlier run of the engine that did not finish: true takes it up.
  using TakeUpEarlier = std::function<bool(const RunKeeper::Unfinished& earlier)>;
  // How a Start went.
  struct Started {
    bool begun = false;                            // the run's thread started
    std::optional<RunKeeper::Unfinished> earlier;  // the earlier unfinished run that was offered
    bool tookUp = false;  // the run goes on with it (false also when another copy took it meanwhile)
  };

  // `state` outlives every thread the run starts; `keeper` may be null (no journal). Empty hooks take
  // the real ones, as the scheduler's do.
  static std::shared_ptr<CheckRun> create(EngineKind engine, AppState& state,
                                          std::shared_ptr<RunView> observer,
                                          std::shared_ptr<RunKeeper> keeper, SchedulerHooks hooks = {},
                                          Stopped stopped = Stopped::endsFinished);

  EngineKind engine() const { return engine_; }
  // The Start click. Nothing is done while the run is active. After a Stop the same run goes on; a first
  // Start with `takeUpEarlier` looks for an earlier unfinished run and takes it up when asked to (without
  // it, or when declined, a new run begins on the whole list).
  Started start(const TakeUpEarlier& takeUpEarlier = {});
  // Checks only `keywords` (1-based, in list order); the done count goes on from `completed`.
  bool resume(std::vector<std::int32_t> keywords, std::int32_t completed);
  // Checks the failed keywords again, within the same run. False while active or with none failed.
  bool recheckFailed();
  // The Stop click: checks already running finish, waiting retries stay failed.
  void stop();
  // The thread count was changed through its buttons.
  void threadCountChanged();
  // True from a start until the run's last check has finished and its view has shown the end.
  bool active() const;
  // The current pace, for a tooltip ("" before the first run).
  std::string paceText() const;

 private:
  class Relay;
  CheckRun(EngineKind engine, AppState& state, std::shared_ptr<Relay> relay,
           std::shared_ptr<RunKeeper> keeper, SchedulerHooks hooks);

  const EngineKind engine_;
  AppState& state_;
  const std::shared_ptr<Relay> relay_;
  const std::shared_ptr<RunKeeper> keeper_;
  const std::shared_ptr<CheckScheduler> scheduler_;
};

}  // namespace zv
