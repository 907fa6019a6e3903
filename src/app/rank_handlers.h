#pragma once
// The RankWindow's own events, bound with given runs (tests pass ones with fake hooks).
#include <array>
#include <memory>

#include "app/controls.h"
#include "rank/check_setup.h"
#include "rank/run_keeper.h"
#include "rank/scheduler.h"
#include "run/check_run.h"
#include "state/app_state.h"

namespace zv {

// RankWindow: its creation, Start (which may take up an earlier unfinished run that `keeper` kept), Stop,
// the thread-count buttons, result list clicks, "重查失败".
void bindRankHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                      std::shared_ptr<RunKeeper> keeper = nullptr);
// The engines' runs, one per engine in slot order.
using RankRuns = std::array<std::shared_ptr<CheckRun>, kEngineCount>;
void bindRankHandlers(Controls& controls, AppState& state, RankRuns runs,
                      std::shared_ptr<RunKeeper> keeper = nullptr);
// The engines' runs shown on the RankWindow's panels, told to `keeper` (when there is one).
RankRuns rankRuns(Controls& controls, AppState& state, const SchedulerHooks& hooks,
                  std::shared_ptr<RunKeeper> keeper = nullptr);

// "上次的检测没有完成（已完成X/Y）。继续上次的检测吗？" (code page 936).
std::string resumeQuestion(std::int32_t done, std::int32_t total);

// Thread count -1 / +1: the box's number plus `change`, written back as a plain integer.
void changeThreadCount(Controls& controls, EngineKind engine, int change);

}  // namespace zv
