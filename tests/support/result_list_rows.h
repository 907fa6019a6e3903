#pragma once
// Fills a RankWindow result list the way a check does: a row appended at the end, keyword and positions
// text in columns 0 and 1, "查看详情" in column 2.
#include <string>

#include "app/controls.h"
#include "state/app_state.h"

namespace zv::test {

// Returns the new row's index, or -1 when the list does not exist.
int addResultRow(Controls& controls, EngineKind engine, const std::string& keyword,
                 const std::string& positions);

}  // namespace zv::test
