// 100,000 result rows appended from worker threads through the Qt windows, as the checks append them
// (append, then three cells, under the engine's lock), while the GUI thread measures how late its event
// loop runs a timer that should fire every few milliseconds. Prints the worst and typical lateness.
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

#include "app/gui/qt_controls.h"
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
  std::vector<std::thread> workers;
  QElapsedTimer wall;
  QTimer::singleShot(0, [&] {
    wall.start();
    sinceLastTick.start();
    ticker.start(kTimerMs);
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        EngineRun& run = state.pcRun;
        for (int i = next++; i < kRows; i = next++) {
          std::lock_guard guard(run.lock);
          ResultRow row;
          row.index = controls.appendRow(WindowId::Rank, resultListName(EngineKind::Pc));
          if (row.index < 0) ++refused;
          row.cell(1) = gbk("北京网站优化 ") + std::to_string(i);
          row.cell(2) = "1,3";
          row.cell(3) = gbk("查看详情");
          writeResultRow(row, controls, EngineKind::Pc);
        }
        if (--workersLeft == 0) {
          QMetaObject::invokeMethod(qApp, [&] {
            listRows = controls.rowCount(WindowId::Rank, resultListName(EngineKind::Pc));
            QApplication::quit();
          });
        }
      });
    }
  });
  application.exec();
  for (auto& worker : workers) worker.join();
  const double seconds = double(wall.nsecsElapsed()) / 1e9;

  std::sort(lateness.begin(), lateness.end());
  const auto percentile = [&](double p) {
    return lateness.empty() ? 0.0 : double(lateness[std::size_t(p * double(lateness.size() - 1))]) / 1000.0;
  };
  std::printf(
      "result_list: %d rows from %d threads in %.2f s (%.0f rows/s), list holds %d rows, %d appends "
      "refused\n",
      kRows, kWorkers, seconds, kRows / seconds, listRows, refused.load());
  std::printf(
      "  event loop lateness over %zu ticks of %d ms: median %.2f ms, 99%% %.2f ms, worst %.2f ms "
      "(target < 50 ms)\n",
      lateness.size(), kTimerMs, percentile(0.5), percentile(0.99), percentile(1.0));
  controls.beginShutdown();
  return 0;
}
