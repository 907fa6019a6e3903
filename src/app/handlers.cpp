/*
 * Hands the same controls and state to the setup, rank and results bindings; only the rank binding
 * gets the setup and keeper.
 */
#include "app/handlers.h"

#include "app/rank_handlers.h"
#include "app/result_handlers.h"
#include "app/setup_handlers.h"

namespace zv {

void bindFeatureHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                         std::shared_ptr<RunKeeper> keeper) {
  bindSetupHandlers(controls, state);
  bindRankHandlers(controls, state, setup, std::move(keeper));
  bindResultHandlers(controls, state);
}

}  // namespace zv
