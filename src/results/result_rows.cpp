#include "results/result_rows.h"

#include "support/text_codec.h"

namespace zv {

namespace {

// The lists have three columns; the record's cells behind them are always empty.
constexpr int kListColumns = 3;

}  // namespace

const std::string& resultListName(EngineKind engine) {
  static const std::string pcList = gbk("超级列表框_pc结果");
  static const std::string mobileList = gbk("超级列表框_手机结果");
  return engine == EngineKind::Pc ? pcList : mobileList;
}

void readResultRow(ResultRow& row, Controls& controls, EngineKind engine) {
  const std::string& list = resultListName(engine);
  for (int k = 1; k <= ResultRow::kCellCount; ++k) {
    row.cell(k) =
        k <= kListColumns ? controls.cellText(WindowId::Rank, list, row.index, k - 1) : std::string();
  }
}

void writeResultRow(const ResultRow& row, Controls& controls, EngineKind engine) {
  const std::string& list = resultListName(engine);
  for (int k = 1; k <= kListColumns; ++k)
    controls.setCellText(WindowId::Rank, list, row.index, k - 1, row.cell(k));
}

}  // namespace zv
