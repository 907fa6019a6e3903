#pragma once
// An engine's run as the RankWindow shows it: the panel's counters, progress and buttons, and the
// "检测失败" page with its count.
#include <memory>
#include <string>

#include "app/controls.h"
#include "app/window_controls.h"
#include "rank/scheduler.h"
#include "state/app_state.h"

namespace zv {

const RankPanel& rankPanel(EngineKind engine);

// "检测失败 (N)" (code page 936).
std::string failedPageCaption(int failed);
// The percent text of a run that ended with every keyword handed out: "100%", or "完成（N个失败）" while
// keywords stay failed.
std::string finishedPercentText(int failed);

class RankPanelView : public RunView {
 public:
  RankPanelView(Controls& controls, AppState& state) : controls_(controls), state_(state) {}

  // One call to the interface thread for everything the panel shows, however much has changed: it reads
  // the thread count and the total and shows the figures, the detected count, the new result rows and
  // the failed keywords.
  Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) override;
  bool keepsRows(EngineKind engine) override;

 private:
  void setRunButtons(EngineKind engine, bool enabled);

  Controls& controls_;
  AppState& state_;
};

// A scheduler shown on the RankWindow's panels. Controls and state outlive every thread the scheduler
// starts (shutdown waits for them).
std::shared_ptr<CheckScheduler> rankWindowScheduler(Controls& controls, AppState& state,
                                                    SchedulerHooks hooks = {});

// Shows the failed keywords of both engines: the list's new rows and the page's count. Interface thread.
void showFailedChecks(Controls& controls, const AppState& state);

}  // namespace zv
