#include "rank/scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rank/check.h"
#include "rank/rank_panel.h"
#include "rank/time_texts.h"
#include "results/result_rows.h"
#include "state/background_threads.h"

namespace zv {

namespace {

std::size_t slot(EngineKind engine) {
  return engine == EngineKind::Pc ? 0 : 1;
}

// Truncates toward zero into the 32-bit range (the panel's figures are 32-bit).
std::int32_t truncatedInt32(double value) {
  if (std::isnan(value)) return 0;
  const double limited = std::clamp(std::trunc(value), double(std::numeric_limits<std::int32_t>::min()),
                                    double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(limited);
}

SchedulerHooks completedHooks(SchedulerHooks hooks, Controls& controls, AppState& state) {
  if (!hooks.check) {
    hooks.check = [&controls, &state](EngineKind engine, std::int32_t keywordIndex) {
      checkKeyword(controls, state, engine, keywordIndex);
    };
  }
  if (!hooks.nowSeconds) {
    hooks.nowSeconds = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!hooks.refreshClock) hooks.refreshClock = [] { return std::chrono::steady_clock::now(); };
  if (!hooks.startThread) {
    hooks.startThread = [](std::function<void()> work) { return backgroundThreads().start(std::move(work)); };
  }
  if (!hooks.shuttingDown) hooks.shuttingDown = [] { return backgroundThreads().stopping(); };
  if (!hooks.sleep) {
    hooks.sleep = [](SchedulerWakeup& wakeup, std::uint64_t seen, std::chrono::milliseconds timeout) {
      wakeup.waitFor(seen, timeout);
    };
  }
  return hooks;
}

}  // namespace

void SchedulerWakeup::notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

std::uint64_t SchedulerWakeup::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void SchedulerWakeup::waitFor(std::uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return generation_ != seen; });
}

CheckScheduler::CheckScheduler(Controls& controls, AppState& state, SchedulerHooks hooks)
    : controls_(controls), state_(state), hooks_(completedHooks(std::move(hooks), controls, state)) {}

std::shared_ptr<CheckScheduler> CheckScheduler::create(Controls& controls, AppState& state,
                                                       SchedulerHooks hooks) {
  return std::shared_ptr<CheckScheduler>(new CheckScheduler(controls, state, std::move(hooks)));
}

SchedulerWakeup& CheckScheduler::wakeup(EngineKind engine) {
  return wakeups_[slot(engine)];
}

bool CheckScheduler::active(EngineKind engine) const {
  return state_.run(engine).scheduled.load();
}

bool CheckScheduler::start(EngineKind engine) {
  EngineRun& run = state_.run(engine);
  bool expected = false;
  if (!run.scheduled.compare_exchange_strong(expected, true)) return false;
  run.running = true;
  auto self = shared_from_this();
  if (!hooks_.startThread([self, engine] { self->scheduleChecks(engine); })) {
    run.running = false;
    run.scheduled = false;
    return false;
  }
  return true;
}

void CheckScheduler::stop(EngineKind engine) {
  state_.run(engine).running = false;
  wakeup(engine).notify();
}

void CheckScheduler::threadCountChanged(EngineKind engine) {
  refreshWanted_[slot(engine)] = true;
  wakeup(engine).notify();
}

// Interface thread only, as is the upload's change of the same upload button.
void CheckScheduler::setRunButtons(EngineKind engine, bool enabled) {
  const RankPanel& panel = rankPanel(engine);
  setPanelButtonEnabled(controls_, panel.startButton, enabled);
  // A waiting upload keeps its button until its answer is shown.
  if (!enabled || !state_.run(engine).uploading)
    setPanelButtonEnabled(controls_, panel.uploadButton, enabled);
  setPanelButtonEnabled(controls_, panel.exportButton, enabled);
}

CheckScheduler::PanelReading CheckScheduler::refreshPanel(EngineKind engine, std::int64_t startTime,
                                                          RunButtons buttons) {
  const RankPanel& panel = rankPanel(engine);
  EngineRun& run = state_.run(engine);
  const std::int64_t elapsed = hooks_.nowSeconds() - startTime;
  PanelReading reading;
  // One call to the interface thread for everything the panel shows, however much has changed.
  controls_.runOnInterfaceThread(
      [&] {
        if (buttons == RunButtons::Disable) setRunButtons(engine, false);
        if (controls_.controlExists(WindowId::Rank, panel.progressBar)) {
          reading.open = true;
          reading.threads = textToInt32(controls_.text(WindowId::Rank, panel.threadBox));
          const std::int32_t total = textToInt32(controls_.text(WindowId::Rank, panel.totalBox));
          const std::int32_t started = run.startedCount;

          const std::int32_t position =
              total == 0 ? 0 : truncatedInt32(double(started) / double(total) * 100.0);
          controls_.setProgressPosition(WindowId::Rank, panel.progressBar, position);
          // The bar keeps its position within its range; the label shows what the bar shows.
          const int shown = controls_.progressPosition(WindowId::Rank, panel.progressBar);
          controls_.setText(WindowId::Rank, panel.percentLabel, integerText(shown) + "%");
          controls_.setText(WindowId::Rank, panel.elapsedBox, durationText(truncatedInt32(double(elapsed))));
          const std::int32_t remaining =
              started == 0
                  ? 0
                  : truncatedInt32(double(elapsed) / double(started) * (double(total) - double(started)));
          controls_.setText(WindowId::Rank, panel.remainingBox, durationText(remaining));

          controls_.setText(WindowId::Rank, panel.completedBox, integerText(started));
          controls_.setText(WindowId::Rank, panel.detectedBox, integerText(run.detected()));
          controls_.showNewListRows(WindowId::Rank, resultListName(engine));
        }
        if (buttons == RunButtons::Enable) {
          run.scheduled = false;
          setRunButtons(engine, true);
        }
      },
      true);
  return reading;
}

bool CheckScheduler::startWorker(EngineKind engine) {
  EngineRun& run = state_.run(engine);
  run.activeWorkers.fetch_add(1);
  const std::int32_t keywordIndex = run.startedCount.fetch_add(1) + 1;
  auto self = shared_from_this();
  if (hooks_.startThread([self, engine, keywordIndex] {
        self->hooks_.check(engine, keywordIndex);
        self->wakeup(engine).notify();
      })) {
    return true;
  }
  // No thread: the keyword goes back, to be handed out again.
  run.startedCount.fetch_sub(1);
  run.activeWorkers.fetch_sub(1);
  return false;
}

void CheckScheduler::scheduleChecks(EngineKind engine) {
  EngineRun& run = state_.run(engine);
  SchedulerWakeup& wake = wakeup(engine);
  std::atomic<bool>& refreshWanted = refreshWanted_[slot(engine)];
  const auto moreToHandOut = [&] {
    return run.running && std::size_t(run.startedCount.load()) < state_.keywordList.size();
  };

  const std::int64_t startTime = hooks_.nowSeconds();
  refreshWanted = false;
  PanelReading panel = refreshPanel(engine, startTime, RunButtons::Disable);
  auto nextRefresh = hooks_.refreshClock() + kSchedulerRefreshTick;
  // Refreshes the panel when its tick has come (or the thread count changed); gives the time to the next.
  const auto refreshWhenDue = [&] {
    const auto now = hooks_.refreshClock();
    if (now >= nextRefresh || refreshWanted.exchange(false)) {
      panel = refreshPanel(engine, startTime);
      nextRefresh = now + kSchedulerRefreshTick;
    }
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(nextRefresh - now),
                      std::chrono::milliseconds(0), kSchedulerRefreshTick);
  };

  while (moreToHandOut()) {
    if (hooks_.shuttingDown()) break;
    // Read before looking, so a check that ends meanwhile still wakes the sleep below.
    const std::uint64_t seen = wake.generation();
    const auto untilRefresh = refreshWhenDue();
    // Nothing more can start while the window is gone.
    if (!panel.open) break;
    bool startedAny = false;
    while (moreToHandOut() && run.activeWorkers.load() < panel.threads && startWorker(engine))
      startedAny = true;
    if (startedAny) continue;  // look again at once: the figures changed, and a slot may have freed
    hooks_.sleep(wake, seen, untilRefresh);
  }

  // The run ends once the checks it started have finished, so an export right after it holds every row.
  for (;;) {
    const std::uint64_t seen = wake.generation();
    if (run.activeWorkers.load() <= 0) break;
    hooks_.sleep(wake, seen, refreshWhenDue());
  }
  refreshPanel(engine, startTime, RunButtons::Enable);
  run.scheduled = false;
}

}  // namespace zv
