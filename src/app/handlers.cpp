#include "app/handlers.h"

#include "rank/rank_handlers.h"
#include "results/result_handlers.h"
#include "setup/setup_handlers.h"

namespace zv {

void bindFeatureHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                         std::shared_ptr<RunKeeper> keeper) {
  bindSetupHandlers(controls, state);
  bindRankHandlers(controls, state, setup, std::move(keeper));
  bindResultHandlers(controls, state);
}

}  // namespace zv
