#pragma once
// The wiring of the features to the windows. Start-up calls it before the first window loads.
#include "platform/controls.h"
#include "rank/check_setup.h"
#include "state/app_state.h"

namespace zv {

// Binds the events of every window to the feature that owns them: setup, rank, results.
void bindFeatureHandlers(Controls& controls, AppState& state, const CheckSetup& setup);

}  // namespace zv
