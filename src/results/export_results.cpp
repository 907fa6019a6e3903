#include "results/export_results.h"

#include <string>

#include "platform/files.h"
#include "results/result_rows.h"
#include "state/window_controls.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {

std::string resultExportLine(std::string_view keyword, std::string_view positions) {
  std::string line;
  line.reserve(keyword.size() + 1 + positions.size());
  line.append(keyword).append("\t").append(positions);
  return line;
}

void exportResults(Controls& controls, AppState& state, EngineKind engine) {
  const std::string& dialog = rankWindowControls().fileDialog;
  const ResultRows& rows = state.run(engine).results;
  ResultRow row;

  // Type and filter only: the dialog offers the name of its previous use in this window.
  FileDialogRequest request;
  request.type = FileDialogKind::Save;
  request.filter = ".txt|*.txt";
  if (!controls.showFileDialog(WindowId::Rank, dialog, request)) return;
  const std::string fileName = controls.dialogFileName(WindowId::Rank, dialog);

  TextFileWriter file;
  bool written = !fileName.empty() && file.open(fileName);
  if (written) {
    // Rows appended while the dialog was open are included; later ones are not.
    const int rowCount = rows.rowCount();
    for (int i = 0; i < rowCount; ++i) {
      row.index = i;
      readResultRow(row, rows);
      file.writeLine(resultExportLine(row.cell(1), row.cell(2)));
    }
    written = file.close();
  }
  controls.messageBox(gbk(written ? "导出完毕" : "导出失败"));
}

}  // namespace zv
