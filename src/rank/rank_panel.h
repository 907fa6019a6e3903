#pragma once
// The controls of one engine's panel on the RankWindow (code page 936 names).
#include "app/app_state.h"
#include "app/window_controls.h"

namespace zv {

const RankPanel& rankPanel(EngineKind engine);

}  // namespace zv
