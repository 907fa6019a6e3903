#pragma once
// Saving an engine's result list to a text file of the user's choice: one line per row, keyword, tab,
// positions text, CR LF, in code page 936 exactly as the list holds the cells.
#include <string>
#include <string_view>

#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

// One line of the export without its line end: the keyword, a tab and the positions text.
std::string resultExportLine(std::string_view keyword, std::string_view positions);

// The "clicked" handler of the RankWindow's two export buttons. A cancelled dialog writes and shows
// nothing; otherwise the user sees "导出完毕", or "导出失败" when the file could not be written.
void exportResults(Controls& controls, AppState& state, EngineKind engine);

}  // namespace zv
