/*
 * Connects the RankWindow's events to the engines' check runs. The overload taking a CheckSetup
 * first builds the runs through rankRuns, and the one taking RankRuns binds the buttons and lists
 * to them. Handlers hold the runs by shared pointer but `controls` and `state` by reference, so
 * both must outlive the bindings.
 */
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
  // The total is kept as text in each panel's box, from where RankPanelView::refresh reads it back
  // to work out percentage and remaining time.
  const std::string total = integerText(static_cast<std::int64_t>(state.keywordList.size()));
  for (EngineKind engine : kEngines) controls.setText(WindowId::Rank, rankPanel(engine).totalBox, total);
  controls.setCaption(WindowId::Rank, "Zelvoran-" + state.companyName);
  // The lists show the rows kept in the engines' runs.
  for (EngineKind engine : kEngines) {
    controls.setListRows(WindowId::Rank, resultListName(engine), &lists.results(engine));
  }
  controls.setListRows(WindowId::Rank, rankWindowControls().failedList, &lists.failedChecks());
  // Shows failures already in the state at once, without waiting for a run's first refresh.
  showFailedChecks(controls, state);
}

}  // namespace

void changeThreadCount(Controls& controls, EngineKind engine, int change) {
  const std::string& box = rankPanel(engine).threadBox;
  // Widened to 64 bits before adding, so 2147483647 plus 1 gives 2147483648 instead of
  // overflowing.
  const std::int64_t count = std::int64_t(textToInt32(controls.text(WindowId::Rank, box))) + change;
  controls.setText(WindowId::Rank, box, integerText(count));
}

std::string resumeQuestion(std::int32_t done, std::int32_t total) {
  // Digits and slash are ASCII, which code page 936 encodes as the same bytes, so they join the
  // gbk() parts unconverted: 3 and 10 give "3/10".
  return gbk("上次的检测没有完成（已完成") + integerText(done) + "/" + integerText(total) +
         gbk("）。继续上次的检测吗？");
}

void bindRankHandlers(Controls& controls, AppState& state, RankRuns runs, std::shared_ptr<RunKeeper> keeper) {
  auto lists = std::make_shared<const RankListSources>(state);
  controls.bind(WindowId::Rank, "", ControlEvent::Created, [&controls, &state, keeper, lists] {
    rankWindowCreated(controls, state, *lists);
    // Runs without a keeper are allowed, hence the test.
    if (keeper) keeper->prepare();
  });
  for (EngineKind engine : kEngines) {
    const RankPanel& panel = rankPanel(engine);
    const std::shared_ptr<CheckRun> run = runs[engineSlot(engine)];
    controls.bind(WindowId::Rank, panel.startButton, ControlEvent::Clicked, [&controls, run] {
      run->start([&controls](const RunKeeper::Unfinished& earlier) {
        return controls.askYesNo(resumeQuestion(earlier.done, earlier.total));
      });
    });
    controls.bind(WindowId::Rank, panel.stopButton, ControlEvent::Clicked, [run] { run->stop(); });
    controls.bind(WindowId::Rank, panel.slowerButton, ControlEvent::Clicked, [&controls, run, engine] {
      // The box changes before the run is told, because refresh takes the thread count from the
      // box.
      changeThreadCount(controls, engine, -1);
      run->threadCountChanged();
    });
    controls.bind(WindowId::Rank, panel.fasterButton, ControlEvent::Clicked, [&controls, run, engine] {
      changeThreadCount(controls, engine, +1);
      run->threadCountChanged();
    });
    controls.bind(WindowId::Rank, resultListName(engine), ControlEvent::ListClicked,
                  [&controls, &state, engine] { openResult(controls, state, engine); });
  }
  controls.bind(WindowId::Rank, rankWindowControls().recheckButton, ControlEvent::Clicked, [runs] {
    // The recheck button is shared, so one click covers both engines.
    for (const std::shared_ptr<CheckRun>& run : runs) run->recheckFailed();
  });
}

RankRuns rankRuns(Controls& controls, AppState& state, const SchedulerHooks& hooks,
                  std::shared_ptr<RunKeeper> keeper) {
  // One panel view for both engines, as the panels share the failed page and the recheck button.
  auto view = std::make_shared<RankPanelView>(controls, state);
  // Filled by engineSlot, the same index bindRankHandlers uses to find an engine's run.
  RankRuns runs;
  for (EngineKind engine : kEngines)
    runs[engineSlot(engine)] = CheckRun::create(engine, state, view, keeper, hooks);
  return runs;
}

void bindRankHandlers(Controls& controls, AppState& state, const CheckSetup& setup,
                      std::shared_ptr<RunKeeper> keeper) {
  bindRankHandlers(controls, state, rankRuns(controls, state, schedulerHooks(setup), keeper),
                   std::move(keeper));
}

}  // namespace zv
