#include "results/result_rows.h"

namespace zv {

const std::string& resultListName(EngineKind engine) {
  return engineTraits(engine).resultList;
}

void readResultRow(ResultRow& row, const ResultRows& rows) {
  for (int k = 1; k <= ResultRow::kCellCount; ++k) {
    row.cell(k) = k <= ResultRows::kColumns ? rows.cellText(row.index, k - 1) : std::string();
  }
}

}  // namespace zv
