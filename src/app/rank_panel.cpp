#include "app/rank_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rank/time_texts.h"
#include "support/text_codec.h"

namespace zv {

namespace {

// Truncates toward zero into the 32-bit range (the panel's figures are 32-bit).
std::int32_t truncatedInt32(double value) {
  if (std::isnan(value)) return 0;
  const double limited = std::clamp(std::trunc(value), double(std::numeric_limits<std::int32_t>::min()),
                                    double(std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(limited);
}

// The thread box's tooltip: why the run goes slower than its number, or nothing.
std::string threadBoxHint(const RunProgress& progress) {
  if (!progress.allProxiesResting) return progress.paceText;
  const std::string resting = gbk("所有代理都不可用");
  return progress.paceText.empty() ? resting : resting + gbk("；") + progress.paceText;
}

}  // namespace

const RankPanel& rankPanel(EngineKind engine) {
  return rankWindowControls().panel(engine);
}

std::string failedPageCaption(int failed) {
  return gbk("检测失败 (") + integerText(failed) + ")";
}

std::string finishedPercentText(int failed) {
  if (failed <= 0) return "100%";
  return gbk("完成（") + integerText(failed) + gbk("个失败）");
}

void showFailedChecks(Controls& controls, const AppState& state) {
  const RankWindowControls& window = rankWindowControls();
  controls.showNewListRows(WindowId::Rank, window.failedList);
  const std::string caption = failedPageCaption(state.failedChecks.total());
  if (controls.tabCaption(WindowId::Rank, window.tabControl, window.failedPage) != caption)
    controls.setTabCaption(WindowId::Rank, window.tabControl, window.failedPage, caption);
}

// Interface thread only, as is the upload's change of the same upload button.
void RankPanelView::setRunButtons(EngineKind engine, bool enabled) {
  const RankPanel& panel = rankPanel(engine);
  setPanelButtonEnabled(controls_, panel.startButton, enabled);
  // A waiting upload keeps its button until its answer is shown.
  if (!enabled || !state_.run(engine).uploading)
    setPanelButtonEnabled(controls_, panel.uploadButton, enabled);
  setPanelButtonEnabled(controls_, panel.exportButton, enabled);
  // The failed keywords are checked again only while neither engine runs.
  if (!enabled || !state_.run(engineTraits(engine).other).scheduled)
    setPanelButtonEnabled(controls_, rankWindowControls().recheckButton, enabled);
}

RunView::Reading RankPanelView::refresh(EngineKind engine, Phase phase, const RunProgress& progress) {
  const RankPanel& panel = rankPanel(engine);
  Reading reading;
  controls_.runOnInterfaceThread(
      [&] {
        if (phase == Phase::begins) setRunButtons(engine, false);
        if (controls_.controlExists(WindowId::Rank, panel.progressBar)) {
          reading.open = true;
          reading.threads = textToInt32(controls_.text(WindowId::Rank, panel.threadBox));
          // The box keeps the user's number; while the site pushes back, the pace actually kept shows here,
          // and so does a run that waits because every proxy rests.
          controls_.setToolTip(WindowId::Rank, panel.threadBox, threadBoxHint(progress));
          const std::int32_t total = textToInt32(controls_.text(WindowId::Rank, panel.totalBox));
          const std::int32_t started = progress.completed;
          const std::int64_t elapsed = progress.elapsedSeconds;

          const std::int32_t position =
              total == 0 ? 0 : truncatedInt32(double(started) / double(total) * 100.0);
          controls_.setProgressPosition(WindowId::Rank, panel.progressBar, position);
          // The bar keeps its position within its range; the label shows what the bar shows.
          const int shown = controls_.progressPosition(WindowId::Rank, panel.progressBar);
          const bool finishedWithFailures =
              phase == Phase::ends && progress.allHandedOut && progress.failed > 0 && shown == 100;
          controls_.setText(
              WindowId::Rank, panel.percentLabel,
              finishedWithFailures ? finishedPercentText(progress.failed) : integerText(shown) + "%");
          controls_.setText(WindowId::Rank, panel.elapsedBox, durationText(truncatedInt32(double(elapsed))));
          const std::int32_t remaining =
              started == 0
                  ? 0
                  : truncatedInt32(double(elapsed) / double(started) * (double(total) - double(started)));
          controls_.setText(WindowId::Rank, panel.remainingBox, durationText(remaining));

          controls_.setText(WindowId::Rank, panel.completedBox, integerText(started));
          controls_.setText(WindowId::Rank, panel.detectedBox, integerText(progress.detected));
          controls_.showNewListRows(WindowId::Rank, rankWindowControls().list(engine));
          showFailedChecks(controls_, state_);
        }
        if (phase == Phase::ends) {
          if (progress.releaseRun) progress.releaseRun();
          setRunButtons(engine, true);
        }
      },
      true);
  return reading;
}

std::shared_ptr<CheckScheduler> rankWindowScheduler(Controls& controls, AppState& state,
                                                    SchedulerHooks hooks) {
  return CheckScheduler::create(std::make_shared<RankPanelView>(controls, state), state, std::move(hooks));
}

bool RankPanelView::keepsRows(EngineKind engine) {
  return controls_.controlExists(WindowId::Rank, rankWindowControls().list(engine));
}

}  // namespace zv
