#include "rank/rank_handlers.h"

#include "rank/rank_panel.h"
#include "results/open_result.h"
#include "results/result_rows.h"
#include "state/window_controls.h"

namespace zv {

namespace {

void rankWindowCreated(Controls& controls, AppState& state) {
  controls.destroyWindow(WindowId::Keyword);
  const std::string total = integerText(static_cast<std::int64_t>(state.keywordList.size()));
  controls.setText(WindowId::Rank, rankPanel(EngineKind::Pc).totalBox, total);
  controls.setText(WindowId::Rank, rankPanel(EngineKind::Mobile).totalBox, total);
  controls.setCaption(WindowId::Rank, "Zelvoran-" + state.companyName);
  // The lists show the rows kept in the engines' runs.
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    controls.setListRows(WindowId::Rank, resultListName(engine), &state.run(engine).results);
  }
  controls.setListRows(WindowId::Rank, rankWindowControls().failedList, &state.failedChecks);
  showFailedChecks(controls, state);
}

}  // namespace

void changeThreadCount(Controls& controls, EngineKind engine, int change) {
  const std::string& box = rankPanel(engine).threadBox;
  const std::int64_t count = std::int64_t(textToInt32(controls.text(WindowId::Rank, box))) + change;
  controls.setText(WindowId::Rank, box, integerText(count));
}

void bindRankHandlers(Controls& controls, AppState& state, std::shared_ptr<CheckScheduler> scheduler) {
  controls.bind(WindowId::Rank, "", ControlEvent::Created,
                [&controls, &state] { rankWindowCreated(controls, state); });
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const RankPanel& panel = rankPanel(engine);
    controls.bind(WindowId::Rank, panel.startButton, ControlEvent::Clicked,
                  [scheduler, engine] { scheduler->start(engine); });
    controls.bind(WindowId::Rank, panel.stopButton, ControlEvent::Clicked,
                  [scheduler, engine] { scheduler->stop(engine); });
    controls.bind(WindowId::Rank, panel.slowerButton, ControlEvent::Clicked, [&controls, scheduler, engine] {
      changeThreadCount(controls, engine, -1);
      scheduler->threadCountChanged(engine);
    });
    controls.bind(WindowId::Rank, panel.fasterButton, ControlEvent::Clicked, [&controls, scheduler, engine] {
      changeThreadCount(controls, engine, +1);
      scheduler->threadCountChanged(engine);
    });
    controls.bind(WindowId::Rank, resultListName(engine), ControlEvent::ListClicked,
                  [&controls, &state, engine] { openResult(controls, state, engine); });
  }
  controls.bind(WindowId::Rank, rankWindowControls().recheckButton, ControlEvent::Clicked, [scheduler] {
    for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) scheduler->recheckFailed(engine);
  });
}

void bindRankHandlers(Controls& controls, AppState& state, const CheckSetup& setup) {
  SchedulerHooks hooks;
  hooks.retries = setup.retries;
  hooks.proxies = setup.proxies;
  bindRankHandlers(controls, state, CheckScheduler::create(controls, state, std::move(hooks)));
}

}  // namespace zv
