#pragma once
// Results with keywords whose checks failed are incomplete: before they are exported or uploaded the
// user is asked whether to go on.
#include <string>

#include "app/controls.h"
#include "state/app_state.h"

namespace zv {

// "有N个关键词检测失败，结果不完整。仍要继续吗？" (code page 936).
std::string incompleteResultsQuestion(int failed);
// True when the engine has no failed keyword, or the user answers 是 to the question.
bool confirmIncompleteResults(Controls& controls, const AppState& state, EngineKind engine);

}  // namespace zv
