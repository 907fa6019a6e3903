#pragma once
// One row of a result list as a record, and the two operations that move it into and out of a list.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

struct ResultRow {
  static constexpr int kCellCount = 21;
  std::int32_t index = 0;                       // 0-based row of the list
  std::array<std::string, kCellCount> cells{};  // cell k (1-based) is column k - 1

  std::string& cell(int k) { return cells[static_cast<std::size_t>(k - 1)]; }
  const std::string& cell(int k) const { return cells[static_cast<std::size_t>(k - 1)]; }
};

// The RankWindow's result list of an engine: "超级列表框_pc结果" or "超级列表框_手机结果" (code page 936).
const std::string& resultListName(EngineKind engine);

// Replaces every cell of `row` with the list's row `row.index`; missing rows or columns read as empty.
void readResultRow(ResultRow& row, Controls& controls, EngineKind engine);
// Writes every cell of `row` into the list's existing row `row.index`.
void writeResultRow(const ResultRow& row, Controls& controls, EngineKind engine);

}  // namespace zv
