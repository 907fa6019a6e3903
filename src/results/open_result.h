#pragma once
// A click in a result list opens the clicked keyword's search page in the default browser.
#include <string>

#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

// The search page of `keyword` (code page 936) on the engine's search host, as the browser opens it.
std::string searchPageUrl(EngineKind engine, const std::string& keyword);
// Handler of the engine's result list click: opens the selected row's search page; nothing when no row
// is selected.
void openResult(Controls& controls, const AppState& state, EngineKind engine);

}  // namespace zv
