// How the RankWindow's result list copes with 100,000 rows kept in a run: adding them and showing them
// (on the GUI thread, and from a worker thread that makes the one waited call of a hit per row), then
// painting and scrolling.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/gui/designed_window.h"
#include "app/gui/qt_controls.h"
#include "app/list_sources.h"
#include "state/app_state.h"
#include "support/text_codec.h"

using namespace zv;

namespace {

constexpr int kRows = 100000;

// Adds rows as checks do (one call to see that the list is there, then the row into the run) and shows
// them with one call, as the scheduler's refresh does.
void appendRows(Controls& controls, EngineRun& run, const std::string& list, int count) {
  for (int i = 0; i < count; ++i) {
    if (controls.controlExists(WindowId::Rank, list))
      run.recordHit(gbk("青岛装修公司") + std::to_string(i), {1, 3, 7});
  }
  controls.showNewListRows(WindowId::Rank, list);
}

double paintMs(QWidget* view) {
  QElapsedTimer timer;
  timer.start();
  view->grab();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QtControls controls;
  controls.loadWindow(WindowId::Rank, false);
  const std::string pcList = gbk("超级列表框_pc结果");
  const std::string mobileList = gbk("超级列表框_手机结果");
  AppState state;
  const RankListSources lists(state);
  controls.setListRows(WindowId::Rank, pcList, &lists.results(EngineKind::Pc));
  controls.setListRows(WindowId::Rank, mobileList, &lists.results(EngineKind::Mobile));
  auto* view =
      controls.window(WindowId::Rank)->findChild<QTableView*>(QString::fromUtf8("超级列表框_pc结果"));

  QElapsedTimer timer;
  timer.start();
  appendRows(controls, state.pcRun, pcList, kRows);
  QCoreApplication::processEvents();
  const double guiMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  std::printf("GUI thread: %d rows added and shown in %.1f ms (%.2f us per row)\n", kRows, guiMs,
              guiMs * 1000.0 / kRows);

  const int workerRows = 20000;
  std::atomic<bool> done{false};
  timer.restart();
  std::thread worker([&] {
    appendRows(controls, state.mobileRun, mobileList, workerRows);
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  worker.join();
  QCoreApplication::processEvents();
  const double workerMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  std::printf("worker thread: %d rows in %.1f ms (%.1f us per row of 1 waited call)\n", workerRows, workerMs,
              workerMs * 1000.0 / workerRows);

  std::printf("list rows: %d; first paint %.2f ms\n", view->model()->rowCount(), paintMs(view));
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  std::printf("paint after scrolling to the end: %.2f ms\n", paintMs(view));
  timer.restart();
  appendRows(controls, state.pcRun, pcList, 1);
  QCoreApplication::processEvents();
  std::printf("one more row with %d shown: %.3f ms\n", kRows,
              static_cast<double>(timer.nsecsElapsed()) / 1e6);
  return 0;
}
