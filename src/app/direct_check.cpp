#include "app/direct_check.h"

#include <string>
#include <utility>

#include "results/result_rows.h"

namespace zv {
namespace {

// Gives the worker's place back when the check ends, whichever way it ends.
class ActiveWorkerRelease {
 public:
  explicit ActiveWorkerRelease(EngineRun& run) : run_(run) {}
  ~ActiveWorkerRelease() { run_.activeWorkers.fetch_sub(1); }
  ActiveWorkerRelease(const ActiveWorkerRelease&) = delete;
  ActiveWorkerRelease& operator=(const ActiveWorkerRelease&) = delete;

 private:
  EngineRun& run_;
};

}  // namespace

void checkKeyword(Controls& controls, AppState& state, EngineKind engine, std::int32_t keywordIndex,
                  const PageFetcher& fetch) {
  EngineRun& run = state.run(engine);
  ActiveWorkerRelease release(run);
  CheckAttemptResult result = attemptCheck(state, engine, keywordIndex, {}, fetch);
  // The hit's one call to the interface thread: rows are kept only while the RankWindow is open. The
  // row goes into the run's results; the scheduler's refresh shows it and the detected count.
  if (result.outcome != CheckOutcome::ranked ||
      !controls.controlExists(WindowId::Rank, resultListName(engine))) {
    return;
  }
  run.recordHit(std::string(state.keywordList.at(static_cast<std::size_t>(keywordIndex))),
                std::move(result.positions), std::move(result.hits));
}

}  // namespace zv
