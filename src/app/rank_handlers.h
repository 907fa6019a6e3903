#pragma once
// The RankWindow's own events, bound with a given scheduler (tests pass one with fake hooks).
#include <memory>

#include "app/controls.h"
#include "rank/check_setup.h"
#include "rank/run_keeper.h"
#include "rank/scheduler.h"
#include "state/app_state.h"

namespace zv {

// RankWindow: its creation, Start (which may take up an earlier unfinished run that `keeper` kept), Stop,
// the thread-count buttons, result list clicks, "重查失败".
void bindRankHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                      std::shared_ptr<RunKeeper> keeper = nullptr);
void bindRankHandlers(Controls& controls, AppState& state, std::shared_ptr<CheckScheduler> scheduler,
                      std::shared_ptr<RunKeeper> keeper = nullptr);
// The scheduler's hooks for `setup`, telling `keeper` (when there is one) of every attempt and run end.
SchedulerHooks schedulerHooks(const CheckSetup& setup, const std::shared_ptr<RunKeeper>& keeper);

// "上次的检测没有完成（已完成X/Y）。继续上次的检测吗？" (code page 936).
std::string resumeQuestion(std::int32_t done, std::int32_t total);

// Thread count -1 / +1: the box's number plus `change`, written back as a plain integer.
void changeThreadCount(Controls& controls, EngineKind engine, int change);

}  // namespace zv
