// The history page in the real RankWindow (offscreen) over 200 runs of 100,000 keywords: how long until
// the page shows the runs and the newest run's keywords, painted; and how long from a click on a keyword
// until its chart is drawn. The same database as bench_history.
//
// Usage: bench_history_tab [folder] [--rebuild]
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/designed_window.h"
#include "app/gui/position_chart.h"
#include "app/gui/qt_controls.h"
#include "app/history_handlers.h"
#include "app/window_controls.h"
#include "history_database.h"
#include "support/text_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimings = 5;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return done();
}

std::string describe(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  char text[96];
  std::snprintf(text, sizeof text, "median %.1f ms, slowest %.1f ms", times[times.size() / 2], times.back());
  return text;
}

// A left click as the mouse makes it: press and release.
void clickAt(QWidget* widget, QPoint at) {
  const QPointF local(at), global(widget->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &release);
}

QString q(const std::string& text) {
  return zv::toQString(text);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string folder = bench::historyFromArguments(argc, argv);
  const RankWindowControls& names = rankWindowControls();

  std::printf("history tab: %d runs of %d keywords, real widgets offscreen (page cache warm)\n",
              bench::kHistoryRuns, bench::kHistoryKeywords);
  std::vector<double> runsTimes, openTimes, refreshTimes, chartTimes;
  int runRows = 0, keywordRows = 0;
  std::size_t chartPoints = 0;
  for (int i = 0; i < kTimings; ++i) {
    // A journal just opened and a RankWindow just made, as when the program starts and a run ends.
    auto journal = Journal::open(folder);
    QtControls controls;
    std::shared_ptr<HistoryPage> page = bindHistoryHandlers(controls, *journal);

    // The window opens on the history page: the runs painted, then the newest run's keywords.
    auto start = Clock::now();
    controls.loadWindow(WindowId::Rank, false);
    DesignedWindow* window = controls.window(WindowId::Rank);
    auto* tabs = window->findChild<QTabWidget*>(q(names.tabControl));
    tabs->setCurrentIndex(names.historyPage);
    auto* runs = window->findChild<QTableView*>(q(names.historyRunList));
    auto* keywords = window->findChild<QTableView*>(q(names.historyKeywordList));
    if (!spinUntil([&] { return runs->model()->rowCount() == bench::kHistoryRuns; })) {
      std::fprintf(stderr, "bench_history_tab: the runs did not show\n");
      return 1;
    }
    tabs->currentWidget()->repaint();
    runsTimes.push_back(millisecondsSince(start));
    if (!spinUntil([&] { return !page->busy(); })) {
      std::fprintf(stderr, "bench_history_tab: the page did not fill\n");
      return 1;
    }
    tabs->currentWidget()->repaint();
    openTimes.push_back(millisecondsSince(start));
    runRows = runs->model()->rowCount();
    keywordRows = keywords->model()->rowCount();

    // The end of a run: the page read again and painted.
    start = Clock::now();
    refreshHistory(*page);
    spinUntil([&] { return !page->busy(); });
    tabs->currentWidget()->repaint();
    refreshTimes.push_back(millisecondsSince(start));

    // A click on a keyword halfway down the list, until its chart is painted.
    const int row = bench::kHistoryKeywords / 2 + i;
    controls.setSelectedRow(WindowId::Rank, names.historyKeywordList, row);
    QCoreApplication::processEvents();
    const QRect cell = keywords->visualRect(keywords->model()->index(row, 0));
    auto* chart = window->findChild<PositionChart*>(q(names.historyChart));
    start = Clock::now();
    clickAt(keywords->viewport(), cell.center());
    if (!spinUntil([&] { return !page->busy() && !chart->points().empty(); })) {
      std::fprintf(stderr, "bench_history_tab: no chart was drawn\n");
      return 1;
    }
    chart->repaint();
    chartTimes.push_back(millisecondsSince(start));
    chartPoints = chart->points().size();
    page->waitUntilIdle();
  }
  std::printf("  tab: window made, %d runs painted           %s (goal < 200 ms)\n", runRows,
              describe(runsTimes).c_str());
  std::printf("       and the newest run's %d keywords    %s\n", keywordRows, describe(openTimes).c_str());
  std::printf("  tab read again after a run (both lists)     %s\n", describe(refreshTimes).c_str());
  std::printf("  click on a keyword to chart drawn (%zu runs) %s (goal < 100 ms)\n", chartPoints,
              describe(chartTimes).c_str());
  return 0;
}
