#pragma once
// The RankWindow's result export and report upload.
#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

void bindResultHandlers(Controls& controls, AppState& state);

}  // namespace zv
