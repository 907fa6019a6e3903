#include "app/handlers.h"
#include "app/window_controls.h"
#include "results/export_results.h"
#include "results/upload_report.h"

namespace zv {

void bindResultHandlers(Controls& controls, AppState& state) {
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const RankPanel& panel = rankWindowControls().panel(engine);
    controls.bind(WindowId::Rank, panel.exportButton, ControlEvent::Clicked,
                  [&controls, &state, engine] { exportResults(controls, state, engine); });
    controls.bind(WindowId::Rank, panel.uploadButton, ControlEvent::Clicked,
                  [&controls, &state, engine] { uploadReport(controls, state, engine); });
  }
}

}  // namespace zv
