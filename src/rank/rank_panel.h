#pragma once
// The controls of one engine's panel on the RankWindow (code page 936 names).
#include <string>

#include "state/app_state.h"
#include "state/window_controls.h"

namespace zv {

const RankPanel& rankPanel(EngineKind engine);

}  // namespace zv
