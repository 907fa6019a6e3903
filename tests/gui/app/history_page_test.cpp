// The RankWindow's history page in the real window: its lists filled from a journal, a click on a keyword
// drawing its chart with a gap, and position 1 at the top.
#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <chrono>
#include <thread>

#include "app/gui/designed_window.h"
#include "app/gui/position_chart.h"
#include "app/history_handlers.h"
#include "app/window_controls.h"
#include "gui_fixture.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

AttemptReport ranked(std::int32_t keyword, BlockPositions positions) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::ranked, std::move(positions), 200, ""}};
}

TEST_F(GuiTest, TheHistoryPageShowsTheRunsAndDrawsAKeywordsChart) {
  test::TempDir dir;
  auto journal = Journal::open(dir.path().string());
  KeywordList keywords;
  keywords.append(gbk("上海网站建设"));
  keywords.append(gbk("杭州装修"));
  const ListId list = journal->storeList(keywords);
  // Keyword 1 ranks 3, then not at all, then 5 and 4: two stretches with a gap between. The runs start
  // in seconds of their own, so that they have places of their own along the time axis.
  const BlockPositions first{3};
  for (const BlockPositions& positions : {first, BlockPositions{}, BlockPositions{7, 5}, BlockPositions{4}}) {
    if (!positions.empty() && positions != first)
      std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 2);
    journal->record(run, positions.empty()
                             ? AttemptReport{EngineKind::Pc, 1, 1, {CheckOutcome::not_ranked, {}, 200, ""}}
                             : ranked(1, positions));
    journal->record(run, ranked(2, {1}));
    journal->endRun(run, RunState::finished);
  }

  std::shared_ptr<HistoryPage> page = bindHistoryHandlers(controls(), *journal);
  controls().loadWindow(WindowId::Rank, false);
  DesignedWindow* window = controls().window(WindowId::Rank);
  ASSERT_TRUE(window);
  auto* tabs = window->findChild<QTabWidget*>(q("高级选择夹1"));
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(3), q("历史记录"));
  tabs->setCurrentIndex(3);
  QWidget* historyPage = tabs->widget(3);
  auto* runs = historyPage->findChild<QTableView*>(q("超级列表框_历史"));
  auto* keywordList = historyPage->findChild<QTableView*>(q("超级列表框_历史关键词"));
  auto* chart = historyPage->findChild<PositionChart*>(q("图表_排名"));
  ASSERT_TRUE(runs && keywordList && chart);
  for (const char* button : {"超级按钮_导出CSV", "超级按钮_删除记录"}) {
    EXPECT_TRUE(historyPage->findChild<QAbstractButton*>(q(button))) << button;
  }
  EXPECT_TRUE(historyPage->findChild<QLabel*>(q("标签_历史")));

  ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  ASSERT_EQ(runs->model()->rowCount(), 4);
  EXPECT_EQ(runs->model()->headerData(0, Qt::Horizontal).toString(), q("开始时间"));
  EXPECT_EQ(runs->model()->headerData(5, Qt::Horizontal).toString(), q("状态"));
  EXPECT_EQ(runs->model()->data(runs->model()->index(0, 5)).toString(), q("已完成"));
  EXPECT_EQ(runs->selectionModel()->selectedRows().value(0).row(), 0);  // the newest run is shown
  ASSERT_EQ(keywordList->model()->rowCount(), 2);
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 0)).toString(), q("上海网站建设"));
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 4)).toString(), q("↑1"));

  // A click on the first keyword draws its chart.
  window->show();
  const QRect firstRow = keywordList->visualRect(keywordList->model()->index(0, 0));
  QTest::mouseClick(keywordList->viewport(), Qt::LeftButton, {}, firstRow.center());
  ASSERT_TRUE(spinUntil([&] { return !page->busy() && !chart->points().empty(); }));
  EXPECT_EQ(chart->title(), q("上海网站建设 (百度PC)"));
  const std::vector<QPolygonF>& stretches = chart->stretches();
  ASSERT_EQ(stretches.size(), 2u);
  const QPolygonF& before = stretches[0];
  const QPolygonF& after = stretches[1];
  ASSERT_EQ(before.size(), 1);
  EXPECT_EQ(before[0].y(), 3);
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(after[0].y(), 5);
  EXPECT_EQ(after[1].y(), 4);
  EXPECT_LT(before[0].x(), after[0].x());
  // Position 1 heads the axis at the top, and better positions are drawn higher.
  ASSERT_FALSE(chart->positionTicks().empty());
  EXPECT_EQ(chart->positionTicks().front().label, QStringLiteral("1"));
  EXPECT_NEAR(chart->positionTicks().front().at, chart->plotArea().top(), 0.5);
  ASSERT_EQ(chart->lines().size(), 2u);
  EXPECT_LT(chart->lines()[0][0].y(), chart->lines()[1][0].y());  // 3 above 5
  EXPECT_GT(chart->lines()[1][0].y(), chart->lines()[1][1].y());  // 4 above 5

  // The line is drawn: the chart's picture holds its colour.
  QCoreApplication::processEvents();
  const QImage picture = chart->grab().toImage();
  int linePixels = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (std::abs(pixel.red() - 56) < 12 && std::abs(pixel.green() - 181) < 12 &&
          std::abs(pixel.blue() - 230) < 12)
        ++linePixels;
    }
  }
  EXPECT_GT(linePixels, 20);
  page->waitUntilIdle();
}

}  // namespace
}  // namespace zv
