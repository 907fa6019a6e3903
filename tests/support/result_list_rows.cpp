/*
 * Appends the row first, since the write needs its index, then fills the cells, whose numbers are
 * one above the list's columns, and writes them through writeResultRow.
 */
#include "support/result_list_rows.h"

#include "results/result_rows.h"
#include "support/text_codec.h"

namespace zv::test {

int addResultRow(Controls& controls, EngineKind engine, const std::string& keyword,
                 const std::string& positions) {
  ResultRow row;
  row.index = controls.appendRow(WindowId::Rank, resultListName(engine));
  if (row.index < 0) return -1;
  row.cell(1) = keyword;
  row.cell(2) = positions;
  row.cell(3) = gbk("查看详情");
  writeResultRow(row, controls, engine);
  return row.index;
}

}  // namespace zv::test
