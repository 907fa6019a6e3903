// 100,000 result rows added from worker threads as the checks add them (one call to the GUI thread to see
// that the RankWindow is open, then the row into the run's results), while a refresher shows the new
// rows once a scheduler tick, as the scheduler does, and the GUI thread measures how late its event loop
// runs a timer that should fire every few milliseconds. Prints the worst and typical lateness.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/designed_window.h"
#include "app/gui/qt_controls.h"
#include "app/list_sources.h"
#include "rank/scheduler.h"
#include "results/result_rows.h"
#include "state/app_state.h"
#include "support/text_codec.h"

int main(int argc, char** argv) {
  using namespace zv;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  // Optional first argument: the number of rows.
  const int kRows = argc > 1 ? std::atoi(argv[1]) : 100'000;
  constexpr int kWorkers = 20;
  constexpr int kTimerMs = 5;

  QtControls controls;
  controls.loadWindow(WindowId::Rank, false);
  AppState state;
  const std::string& list = resultListName(EngineKind::Pc);
  const ResultRowsSource pcRows(state.pcRun.results);
  controls.setListRows(WindowId::Rank, list, &pcRows);

  std::vector<qint64> lateness;
  lateness.reserve(1 << 20);
  QElapsedTimer sinceLastTick;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    lateness.push_back(std::max<qint64>(0, sinceLastTick.nsecsElapsed() / 1000 - kTimerMs * 1000));
    sinceLastTick.restart();
  });

  std::atomic<int> next{0};
  std::atomic<int> refused{0};
  int listRows = 0;
  std::atomic<int> workersLeft{kWorkers};
  std::atomic<bool> refreshing{true};
  std::vector<std::thread> workers;
  std::thread refresher;
  QElapsedTimer wall;
  QTimer::singleShot(0, [&] {
    wall.start();
    sinceLastTick.start();
    ticker.start(kTimerMs);
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        EngineRun& run = state.pcRun;
        for (int i = next++; i < kRows; i = next++) {
          if (!controls.controlExists(WindowId::Rank, list)) {
            ++refused;
            continue;
          }
          run.recordHit(gbk("北京网站优化 ") + std::to_string(i), {1, 3});
        }
        if (--workersLeft == 0) {
          refreshing = false;
          QMetaObject::invokeMethod(qApp, [&] {
            controls.showNewListRows(WindowId::Rank, list);
            listRows = controls.window(WindowId::Rank)->list(list)->model()->rowCount();
            QApplication::quit();
          });
        }
      });
    }
    refresher = std::thread([&] {
      while (refreshing) {
        controls.showNewListRows(WindowId::Rank, list);
        std::this_thread::sleep_for(kSchedulerRefreshTick);
      }
    });
  });
  application.exec();
  for (auto& worker : workers) worker.join();
  refresher.join();
  const double seconds = double(wall.nsecsElapsed()) / 1e9;

  std::sort(lateness.begin(), lateness.end());
  const auto percentile = [&](double p) {
    return lateness.empty() ? 0.0 : double(lateness[std::size_t(p * double(lateness.size() - 1))]) / 1000.0;
  };
  std::printf(
      "result_list: %d rows from %d threads in %.2f s (%.0f rows/s, one GUI call each), list holds %d "
      "rows, %d appends refused\n",
      kRows, kWorkers, seconds, kRows / seconds, listRows, refused.load());
  std::printf(
      "  event loop lateness over %zu ticks of %d ms: median %.2f ms, 99%% %.2f ms, worst %.2f ms "
      "(target < 50 ms)\n",
      lateness.size(), kTimerMs, percentile(0.5), percentile(0.99), percentile(1.0));
  controls.beginShutdown();
  return 0;
}
