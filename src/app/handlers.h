#pragma once
// The wiring of the features to the windows. Start-up calls it before the first window loads.
#include <memory>

#include "app/controls.h"
#include "rank/check_setup.h"
#include "rank/run_keeper.h"
#include "state/app_state.h"

namespace zv {

// Binds the events of every window to the feature that owns them: setup, rank, results.
// `keeper`, when given, keeps the runs (the journal).
void bindFeatureHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                         std::shared_ptr<RunKeeper> keeper = nullptr);

}  // namespace zv
