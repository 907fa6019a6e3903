#include "app/result_handlers.h"

#include <string>

#include "app/incomplete_results.h"
#include "app/window_controls.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "results/export_results.h"
#include "results/open_result.h"
#include "results/result_rows.h"
#include "state/background_threads.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// While its upload waits, the panel's upload button is disabled and says so; afterwards it is back to
// "上 传", enabled unless the panel's run still holds it. Interface thread only, as is the scheduler's
// change of the same button, so the two never cross.
void showUploadWaiting(Controls& controls, const EngineRun& run, EngineKind engine, bool waiting) {
  const std::string& button = rankWindowControls().panel(engine).uploadButton;
  static const std::string waitingText = gbk("上传中…");
  controls.setText(WindowId::Rank, button, waiting ? waitingText : rankWindowControls().uploadCaption);
  setPanelButtonEnabled(controls, button, !waiting && !run.scheduled);
}

// Posts the UTF-8 report; the answer is shown on the interface thread, where the panel may upload again.
void sendReport(Controls& controls, EngineRun& run, EngineKind engine, const std::string& utf8Report) {
  const bool accepted = postReport(utf8Report).accepted;
  controls.runOnInterfaceThread(
      [&controls, &run, engine, accepted] {
        run.uploading = false;
        showUploadWaiting(controls, run, engine, false);
        controls.messageBox(gbk(accepted ? "上传成功" : "上传失败"));
      },
      false);
}

}  // namespace

void bindResultHandlers(Controls& controls, AppState& state) {
  for (EngineKind engine : kEngines) {
    const RankPanel& panel = rankWindowControls().panel(engine);
    controls.bind(WindowId::Rank, panel.exportButton, ControlEvent::Clicked, [&controls, &state, engine] {
      if (confirmIncompleteResults(controls, state, engine)) exportResults(controls, state, engine);
    });
    controls.bind(WindowId::Rank, panel.uploadButton, ControlEvent::Clicked, [&controls, &state, engine] {
      if (confirmIncompleteResults(controls, state, engine)) uploadReport(controls, state, engine);
    });
  }
}

void exportResults(Controls& controls, AppState& state, EngineKind engine) {
  const std::string& dialog = rankWindowControls().fileDialog;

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
    for (const std::string& line : resultExportLines(state.run(engine).results)) file.writeLine(line);
    written = file.close();
  }
  controls.messageBox(gbk(written ? "导出完毕" : "导出失败"));
}

void uploadReport(Controls& controls, AppState& state, EngineKind engine) {
  uploadReport(controls, state, engine, currentLocalDateTime);
}

void uploadReport(Controls& controls, AppState& state, EngineKind engine, Clock clock) {
  EngineRun& run = state.run(engine);
  // The button is disabled while the panel's upload waits; a call that still comes in is that upload.
  if (run.uploading.exchange(true)) return;
  showUploadWaiting(controls, run, engine, true);
  std::string utf8Report = gbkToUtf8(buildReportText(state, engine, clock));
  auto send = [&controls, &run, engine, report = std::move(utf8Report)] {
    sendReport(controls, run, engine, report);
  };
  // The request may take up to its time-outs; the windows keep responding meanwhile.
  if (backgroundThreads().start(send)) return;
  if (backgroundThreads().stopping()) {
    run.uploading = false;
  } else {
    send();  // no thread to be had: wait here instead
  }
}

void openResult(Controls& controls, const AppState& state, EngineKind engine) {
  const std::string& list = resultListName(engine);
  if (controls.selectedRow(WindowId::Rank, list) < 0) return;
  ResultRow row;
  // Read again: the selection may have moved since the first look.
  row.index = controls.selectedRow(WindowId::Rank, list);
  if (row.index < 0) return;
  readResultRow(row, state.run(engine).results);
  controls.openInBrowser(searchPageUrl(engine, row.cell(1)));
}

}  // namespace zv
