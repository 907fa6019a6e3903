#include "rank/scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rank/check.h"
#include "rank/rank_panel.h"
#include "rank/time_texts.h"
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
  if (!hooks.nowSeconds) hooks.nowSeconds = [] { return textToInteger(unixTimeText(true)); };
  if (!hooks.startThread) {
    hooks.startThread = [](std::function<void()> work) { return backgroundThreads().start(std::move(work)); };
  }
  if (!hooks.shuttingDown) hooks.shuttingDown = [] { return backgroundThreads().stopping(); };
  if (!hooks.sleep) {
    hooks.sleep = [](SchedulerWakeup& wakeup, std::uint64_t seen) {
      wakeup.waitFor(seen, kSchedulerRefreshTick);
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
  return active_[slot(engine)].load();
}

bool CheckScheduler::start(EngineKind engine) {
  bool expected = false;
  if (!active_[slot(engine)].compare_exchange_strong(expected, true)) return false;
  state_.run(engine).running = true;
  auto self = shared_from_this();
  if (!hooks_.startThread([self, engine] { self->scheduleChecks(engine); })) {
    state_.run(engine).running = false;
    active_[slot(engine)] = false;
    return false;
  }
  return true;
}

void CheckScheduler::stop(EngineKind engine) {
  state_.run(engine).running = false;
  wakeup(engine).notify();
}

void CheckScheduler::threadCountChanged(EngineKind engine) {
  wakeup(engine).notify();
}

void CheckScheduler::setRunButtons(EngineKind engine, bool enabled) {
  const RankPanel& panel = rankPanel(engine);
  for (const std::string* button : {&panel.startButton, &panel.uploadButton, &panel.exportButton}) {
    controls_.setDisabled(WindowId::Rank, *button, !enabled);
    controls_.setBackgroundColour(WindowId::Rank, *button, enabled ? kButtonBlue : kButtonGrey);
  }
}

void CheckScheduler::refreshPanel(EngineKind engine, std::int64_t startTime) {
  const RankPanel& panel = rankPanel(engine);
  if (!controls_.controlExists(WindowId::Rank, panel.progressBar)) return;
  const std::int32_t started = state_.run(engine).startedCount;

  const std::int32_t total = textToInt32(controls_.text(WindowId::Rank, panel.totalBox));
  const std::int32_t position = total == 0 ? 0 : truncatedInt32(double(started) / double(total) * 100.0);
  controls_.setProgressPosition(WindowId::Rank, panel.progressBar, position);
  // The bar keeps its position within its range; the label shows what the bar shows.
  const int shown = controls_.progressPosition(WindowId::Rank, panel.progressBar);
  controls_.setText(WindowId::Rank, panel.percentLabel, integerText(shown) + "%");

  const std::int64_t elapsed = hooks_.nowSeconds() - startTime;
  controls_.setText(WindowId::Rank, panel.elapsedBox, durationText(truncatedInt32(double(elapsed))));

  const std::int32_t total2 = textToInt32(controls_.text(WindowId::Rank, panel.totalBox));
  const std::int32_t remaining =
      started == 0 ? 0
                   : truncatedInt32(double(elapsed) / double(started) * (double(total2) - double(started)));
  controls_.setText(WindowId::Rank, panel.remainingBox, durationText(remaining));
}

bool CheckScheduler::startWorker(EngineKind engine) {
  EngineRun& run = state_.run(engine);
  const RankPanel& panel = rankPanel(engine);
  run.activeWorkers.fetch_add(1);
  const std::int32_t keywordIndex = run.startedCount.fetch_add(1) + 1;
  controls_.setText(WindowId::Rank, panel.completedBox, integerText(keywordIndex));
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
  controls_.setText(WindowId::Rank, panel.completedBox, integerText(keywordIndex - 1));
  return false;
}

void CheckScheduler::scheduleChecks(EngineKind engine) {
  EngineRun& run = state_.run(engine);
  const RankPanel& panel = rankPanel(engine);
  SchedulerWakeup& wake = wakeup(engine);

  setRunButtons(engine, false);
  const std::int64_t startTime = hooks_.nowSeconds();

  while (run.running && std::size_t(run.startedCount.load()) < state_.keywordList.size()) {
    if (hooks_.shuttingDown()) break;
    // Read before looking, so a check that ends meanwhile still wakes the sleep below.
    const std::uint64_t seen = wake.generation();
    const std::int32_t threads = textToInt32(controls_.text(WindowId::Rank, panel.threadBox));
    bool startedOne = false;
    if (run.activeWorkers.load() < threads) startedOne = startWorker(engine);
    refreshPanel(engine, startTime);
    if (startedOne) continue;
    // Nothing more can start while the window is gone.
    if (!controls_.windowExists(WindowId::Rank)) break;
    hooks_.sleep(wake, seen);
  }

  // The run ends once the checks it started have finished, so an export right after it holds every row.
  for (;;) {
    const std::uint64_t seen = wake.generation();
    if (run.activeWorkers.load() <= 0) break;
    refreshPanel(engine, startTime);
    hooks_.sleep(wake, seen);
  }
  refreshPanel(engine, startTime);

  setRunButtons(engine, true);
  active_[slot(engine)] = false;
}

}  // namespace zv
