#pragma once
// The RankWindow's own events, bound with a given scheduler (tests pass one with fake hooks).
#include <memory>

#include "platform/controls.h"
#include "rank/check_setup.h"
#include "rank/scheduler.h"
#include "state/app_state.h"

namespace zv {

// RankWindow: its creation, Start, Stop, the thread-count buttons, result list clicks, "重查失败".
void bindRankHandlers(Controls& controls, AppState& state, const CheckSetup& setup);
void bindRankHandlers(Controls& controls, AppState& state, std::shared_ptr<CheckScheduler> scheduler);

// Thread count -1 / +1: the box's number plus `change`, written back as a plain integer.
void changeThreadCount(Controls& controls, EngineKind engine, int change);

}  // namespace zv
