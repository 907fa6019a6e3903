#include "results/export_results.h"

#include <string>

#include "results/result_rows.h"

namespace zv {

std::string resultExportLine(std::string_view keyword, std::string_view positions) {
  std::string line;
  line.reserve(keyword.size() + 1 + positions.size());
  line.append(keyword).append("\t").append(positions);
  return line;
}

std::vector<std::string> resultExportLines(const ResultRows& rows) {
  std::vector<std::string> lines;
  ResultRow row;
  const int rowCount = rows.rowCount();
  lines.reserve(static_cast<std::size_t>(rowCount));
  for (int i = 0; i < rowCount; ++i) {
    row.index = i;
    readResultRow(row, rows);
    lines.push_back(resultExportLine(row.cell(1), row.cell(2)));
  }
  return lines;
}

}  // namespace zv
