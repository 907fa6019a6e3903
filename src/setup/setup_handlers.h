#pragma once
// The events of the LoginWindow, KeywordWindow and PatternWindow: login, keyword builder, import and export.
#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

void bindSetupHandlers(Controls& controls, AppState& state);

}  // namespace zv
