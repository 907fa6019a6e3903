#pragma once
// One row of a result list as a record, and the operation that reads it out of an engine's rows.
#include <array>
#include <cstdint>
#include <string>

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

// Replaces every cell of `row` with the row `row.index` of `rows`: keyword, positions, "查看详情"; missing
// rows and the cells behind the list's three columns read as empty.
void readResultRow(ResultRow& row, const ResultRows& rows);

}  // namespace zv
