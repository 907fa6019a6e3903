#include "app/rank_handlers.h"

#include "app/list_sources.h"
#include "app/rank_panel.h"
#include "app/result_handlers.h"
#include "app/window_controls.h"
#include "results/result_rows.h"
#include "support/text_codec.h"

namespace zv {

namespace {

void rankWindowCreated(Controls& controls, AppState& state, const RankListSources& lists) {
  controls.destroyWindow(WindowId::Keyword);
  const std::string total = integerText(static_cast<std::int64_t>(state.keywordList.size()));
  for (EngineKind engine : kEngines) controls.setText(WindowId::Rank, rankPanel(engine).totalBox, total);
  controls.setCaption(WindowId::Rank, "Zelvoran-" + state.companyName);
  // The lists show the rows kept in the engines' runs.
  for (EngineKind engine : kEngines) {
    controls.setListRows(WindowId::Rank, resultListName(engine), &lists.results(engine));
  }
  controls.setListRows(WindowId::Rank, rankWindowControls().failedList, &lists.failedChecks());
  showFailedChecks(controls, state);
}

}  // namespace

void changeThreadCount(Controls& controls, EngineKind engine, int change) {
  const std::string& box = rankPanel(engine).threadBox;
  const std::int64_t count = std::int64_t(textToInt32(controls.text(WindowId::Rank, box))) + change;
  controls.setText(WindowId::Rank, box, integerText(count));
}

std::string resumeQuestion(std::int32_t done, std::int32_t total) {
  return gbk("上次的检测没有完成（已完成") + integerText(done) + "/" + integerText(total) +
         gbk("）。继续上次的检测吗？");
}

void startOrResume(Controls& controls, AppState& state, CheckScheduler& scheduler, RunKeeper* keeper,
                   EngineKind engine) {
  if (scheduler.active(engine)) return;
  if (keeper) {
    // A Start after a Stop goes on with the same run; a first Start may take up an earlier one.
    if (state.run(engine).startedCount > 0) {
      keeper->carryOn(engine);
    } else if (const auto earlier = keeper->unfinished(engine);
               earlier && controls.askYesNo(resumeQuestion(earlier->done, earlier->total))) {
      std::vector<std::int32_t> left = keeper->takeUp(engine);
      scheduler.resume(engine, std::move(left), earlier->done);
      return;
    } else {
      keeper->beginNew(engine);
    }
  }
  scheduler.start(engine);
}

void bindRankHandlers(Controls& controls, AppState& state, std::shared_ptr<CheckScheduler> scheduler,
                      std::shared_ptr<RunKeeper> keeper) {
  auto lists = std::make_shared<const RankListSources>(state);
  controls.bind(WindowId::Rank, "", ControlEvent::Created, [&controls, &state, keeper, lists] {
    rankWindowCreated(controls, state, *lists);
    if (keeper) keeper->prepare();
  });
  for (EngineKind engine : kEngines) {
    const RankPanel& panel = rankPanel(engine);
    controls.bind(WindowId::Rank, panel.startButton, ControlEvent::Clicked,
                  [&controls, &state, scheduler, keeper, engine] {
                    startOrResume(controls, state, *scheduler, keeper.get(), engine);
                  });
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
  controls.bind(WindowId::Rank, rankWindowControls().recheckButton, ControlEvent::Clicked,
                [&state, scheduler, keeper] {
                  for (EngineKind engine : kEngines) {
                    if (state.failedChecks.count(engine) == 0 || scheduler->active(engine)) continue;
                    if (keeper) keeper->carryOn(engine);
                    scheduler->recheckFailed(engine);
                  }
                });
}

SchedulerHooks schedulerHooks(const CheckSetup& setup, const std::shared_ptr<RunKeeper>& keeper) {
  SchedulerHooks hooks;
  hooks.retries = setup.retries;
  hooks.proxies = setup.proxies;
  if (keeper) {
    hooks.attemptEnded = [keeper](const AttemptReport& report) { keeper->attemptEnded(report); };
    hooks.runEnded = [keeper](EngineKind engine, bool finished) { keeper->runEnded(engine, finished); };
  }
  return hooks;
}

void bindRankHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                      std::shared_ptr<RunKeeper> keeper) {
  bindRankHandlers(controls, state, rankWindowScheduler(controls, state, schedulerHooks(setup, keeper)),
                   keeper);
}

}  // namespace zv
