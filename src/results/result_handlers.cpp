#include "results/result_handlers.h"

#include <string>

#include "results/export_results.h"
#include "results/incomplete_results.h"
#include "results/upload_report.h"
#include "state/window_controls.h"

namespace zv {

void bindResultHandlers(Controls& controls, AppState& state) {
  for (EngineKind engine : kEngines) {
    const RankPanel& panel = rankWindowControls().panel(engine);
    controls.bind(WindowId::Rank, panel.exportButton, ControlEvent::Clicked, [&controls, &state, engine] {
      if (confirmIncompleteResults(controls, state, engine)) exportResults(controls, state, engine);
    });
    controls.bind(WindowId::Rank, panel.uploadButton, ControlEvent::Clicked, [&controls, &state, engine] {
      if (confirmIncompleteResults(controls, state, engine)) uploadReport(controls, state, engine);
    });
  }
}

}  // namespace zv
