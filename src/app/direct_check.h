#pragma once
// One check run straight into the RankWindow's results, without the scheduler's queue and views.
#include <cstdint>

#include "app/controls.h"
#include "rank/check.h"
#include "state/app_state.h"

namespace zv {

// Checks keyword `keywordIndex` (1-based) of the keyword list once, directly, and adds the hit to the run's
// results when it is ranked and the result list exists. Runs as a worker's whole body: the caller
// counted the worker in the engine's activeWorkers, and this gives the count back on every path.
void checkKeyword(Controls& controls, AppState& state, EngineKind engine, std::int32_t keywordIndex,
                  const PageFetcher& fetch = fetchSearchPage);

}  // namespace zv
