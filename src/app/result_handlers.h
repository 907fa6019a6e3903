#pragma once
// The RankWindow's result export and report upload, and the result lists' clicks.
#include "app/controls.h"
#include "results/upload_report.h"
#include "state/app_state.h"

namespace zv {

void bindResultHandlers(Controls& controls, AppState& state);

// The "clicked" handler of the RankWindow's two export buttons. A cancelled dialog writes and shows
// nothing; otherwise the user sees "导出完毕", or "导出失败" when the file could not be written.
void exportResults(Controls& controls, AppState& state, EngineKind engine);

// The "clicked" handler of the RankWindow's two upload buttons. The report is read from the engine's
// results at once; the request runs on a thread of its own so that the windows keep responding, and its
// answer is shown as "上传成功" or "上传失败". Each panel uploads on its own: while its upload waits, its
// button is disabled and reads "上传中…", so no click goes unanswered.
void uploadReport(Controls& controls, AppState& state, EngineKind engine);
void uploadReport(Controls& controls, AppState& state, EngineKind engine, Clock clock);

// Handler of the engine's result list click: opens the selected row's search page; nothing when no row
// is selected.
void openResult(Controls& controls, const AppState& state, EngineKind engine);

}  // namespace zv
