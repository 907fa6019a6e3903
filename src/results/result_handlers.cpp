#include "results/result_handlers.h"

#include <string>

#include "results/export_results.h"
#include "results/upload_report.h"
#include "support/text_codec.h"

namespace zv {

void bindResultHandlers(Controls& controls, AppState& state) {
  const auto bindButton = [&](const char* utf8Name, void (*handler)(Controls&, AppState&, EngineKind),
                              EngineKind engine) {
    controls.bind(WindowId::Rank, gbk(utf8Name), ControlEvent::Clicked,
                  [&controls, &state, handler, engine] { handler(controls, state, engine); });
  };
  bindButton("超级按钮_pc导出", exportResults, EngineKind::Pc);
  bindButton("超级按钮_手机导出", exportResults, EngineKind::Mobile);
  bindButton("超级按钮_pc上传", uploadReport, EngineKind::Pc);
  bindButton("超级按钮_手机上传", uploadReport, EngineKind::Mobile);
}

}  // namespace zv
