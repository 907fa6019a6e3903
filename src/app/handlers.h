#pragma once
// Each subsystem binds the window events it owns. Start-up calls all three before the first window loads.
#include "app/app_state.h"
#include "platform/controls.h"

namespace zv {

// LoginWindow, KeywordWindow and PatternWindow: login, keyword builder, import and export.
void bindSetupHandlers(Controls& controls, AppState& state);
// RankWindow: its creation, Start, Stop, the thread-count buttons, result list clicks.
void bindRankHandlers(Controls& controls, AppState& state);
// RankWindow: result export and report upload.
void bindResultHandlers(Controls& controls, AppState& state);

}  // namespace zv
