#pragma once
// The search page of a result row, as a click on the row opens it and as the report names it.
#include <string>

#include "state/app_state.h"

namespace zv {

// The search page of `keyword` (code page 936) on the engine's search host, as the browser opens it.
std::string searchPageUrl(EngineKind engine, const std::string& keyword);

}  // namespace zv
