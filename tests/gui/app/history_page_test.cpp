// The RankWindow's history page in the real window: its lists filled from a journal, a click on a keyword
// drawing its chart with a gap, and position 1 at the top.
#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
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

// For text that is compared with Qt strings. Keywords and control names given to the journal and
// to controls() are converted with gbk() instead.
QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A PC report that `keyword` ranks at `positions`. Keywords are numbered from 1 in the order they
// were appended to the list, so 1 is 上海网站建设 and 2 is 杭州装修.
AttemptReport ranked(std::int32_t keyword, BlockPositions positions) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::ranked, std::move(positions), 200, ""}};
}

TEST_F(GuiTest, TheHistoryPageShowsTheRunsAndDrawsAKeywordsChart) {
  // Declared before the journal, so that the directory is destroyed after the journal kept in it.
  test::TempDir dir;
  auto journal = Journal::open(dir.path().string());
  KeywordList keywords;
  keywords.append(gbk("上海网站建设"));
  keywords.append(gbk("杭州装修"));
  const ListId list = journal->storeList(keywords);
  // Keyword 1 ranks 3, then not at all, then 5 and 4: two stretches with a gap between. The runs start
  // in seconds of their own, so that they have places of their own along the time axis.
  const BlockPositions first{3};
  // One run for each entry, oldest first. Keyword 1 takes the positions of the entry, while
  // keyword 2 ranks 1 in each run.
  for (const BlockPositions& positions : {first, BlockPositions{}, BlockPositions{7, 5}, BlockPositions{4}}) {
    // Waits only before the third and fourth runs. 1010 ms is enough to reach a later whole
    // second. The run without positions gives the chart no point, so it needs no second of its
    // own.
    if (!positions.empty() && positions != first)
      std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 2);
    // A run without positions still records keyword 1, as not_ranked; this is what parts the chart
    // line in two.
    journal->record(run, positions.empty()
                             ? AttemptReport{EngineKind::Pc, 1, 1, {CheckOutcome::not_ranked, {}, 200, ""}}
                             : ranked(1, positions));
    AttemptReport second = ranked(2, {1});
    // The tooltip and the double click below both draw on this hit. Its address and title are
    // plain UTF-8, unlike the keywords.
    second.result.hits = {Hit{1, 1, 1, "https://hz.example/装修", "杭州装修公司"}};
    journal->record(run, second);
    journal->endRun(run, RunState::finished);
  }

  // Nothing below asks for the runs directly: loading the window and opening its fourth tab must
  // be enough to fill the lists.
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
  for (const char* button : {"超级按钮_导出CSV", "超级按钮_删除记录", "超级按钮_达标报表"}) {
    EXPECT_TRUE(historyPage->findChild<QAbstractButton*>(q(button))) << button;
  }
  EXPECT_TRUE(historyPage->findChild<QLabel*>(q("标签_历史")));

  // The page fills while the event loop runs, so the test has to keep serving events rather than
  // just wait; spinUntil() gives up after 10 seconds.
  ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  ASSERT_EQ(runs->model()->rowCount(), 4);
  EXPECT_EQ(runs->model()->headerData(0, Qt::Horizontal).toString(), q("开始时间"));
  EXPECT_EQ(runs->model()->headerData(5, Qt::Horizontal).toString(), q("状态"));
  EXPECT_EQ(runs->model()->data(runs->model()->index(0, 5)).toString(), q("已完成"));
  EXPECT_EQ(runs->selectionModel()->selectedRows().value(0).row(), 0);  // the newest run is shown
  ASSERT_EQ(keywordList->model()->rowCount(), 2);
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 0)).toString(), q("上海网站建设"));
  // The newest run has 4 and the one before it 7 and 5, of which the better counts: 5 - 4 is one
  // place up.
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 4)).toString(), q("↑1"));
  EXPECT_EQ(runs->model()->headerData(6, Qt::Horizontal).toString(), q("上词率"));
  // Both keywords rank in the newest run, 2 of 2.
  EXPECT_EQ(runs->model()->data(runs->model()->index(0, 6)).toString(), q("100.0%"));
  EXPECT_EQ(keywordList->model()->headerData(5, Qt::Horizontal).toString(), q("达标"));
  EXPECT_EQ(keywordList->model()->headerData(6, Qt::Horizontal).toString(), q("本月达标天数"));
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(1, 5)).toString(), q("是"));
  // The four runs start within seconds of each other and count as one day, not four.
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(1, 6)).toString(), q("1"));
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(1, 0), Qt::ToolTipRole).toString(),
            q("1-1 杭州装修公司\nhttps://hz.example/装修"));
  // Every column and its whole heading fit in the list as designed.
  for (QTableView* list : {runs, keywordList}) {
    QHeaderView* header = list->horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
      const QString heading = list->model()->headerData(column, Qt::Horizontal).toString();
      // The size hint is the width the heading needs; a section narrower than that would cut it
      // off.
      EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column)) << heading.toStdString();
    }
    // length() is the width of the columns together; more than the viewport would mean scrolling
    // sideways.
    EXPECT_LE(header->length(), list->viewport()->width()) << list->objectName().toStdString();
  }

  // A click on the first keyword draws its chart.
  window->show();
  const QRect firstRow = keywordList->visualRect(keywordList->model()->index(0, 0));
  // visualRect() is in the viewport's coordinates, and an item view takes its mouse events there,
  // so the click goes to the viewport and not to the list.
  QTest::mouseClick(keywordList->viewport(), Qt::LeftButton, {}, firstRow.center());
  // Not being busy would also hold if the click had started nothing, so the wait asks for points
  // as well.
  ASSERT_TRUE(spinUntil([&] { return !page->busy() && !chart->points().empty(); }));
  EXPECT_EQ(chart->title(), q("上海网站建设 (百度PC)"));
  const std::vector<QPolygonF>& stretches = chart->stretches();
  // The runs 3, none, 5, 4 make a stretch of one point and, after the gap, one of two points.
  ASSERT_EQ(stretches.size(), 2u);
  const QPolygonF& before = stretches[0];
  const QPolygonF& after = stretches[1];
  ASSERT_EQ(before.size(), 1);
  // Stretches hold data rather than pixels: y is the position itself, and x grows with the start
  // of the run.
  EXPECT_EQ(before[0].y(), 3);
  ASSERT_EQ(after.size(), 2);
  // The third run had 7 and 5, and the chart takes the better one.
  EXPECT_EQ(after[0].y(), 5);
  EXPECT_EQ(after[1].y(), 4);
  EXPECT_LT(before[0].x(), after[0].x());
  // Position 1 heads the axis at the top, and better positions are drawn higher.
  ASSERT_FALSE(chart->positionTicks().empty());
  EXPECT_EQ(chart->positionTicks().front().label, QStringLiteral("1"));
  EXPECT_NEAR(chart->positionTicks().front().at, chart->plotArea().top(), 0.5);
  // lines() holds the same stretches as drawn. There y grows downwards, so a better position has
  // the smaller y.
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
      // Each channel may be off by up to 11, so red passes from 45 to 67. This lets slightly
      // blended edge pixels count as the line.
      if (std::abs(pixel.red() - 56) < 12 && std::abs(pixel.green() - 181) < 12 &&
          std::abs(pixel.blue() - 230) < 12)
        ++linePixels;
    }
  }
  EXPECT_GT(linePixels, 20);
  // The work of the first click ends here, so it can't mix with that of the double click.
  page->waitUntilIdle();

  // A double click on a keyword opens its hit's page.
  std::vector<std::string> opened;
  // Takes the place of the real browser, so the test only notes the addresses it would open.
  QtControls::setBrowserOpener([&opened](const std::string& url) { opened.push_back(url); });
  const QRect secondRow = keywordList->visualRect(keywordList->model()->index(1, 0));
  QTest::mouseDClick(keywordList->viewport(), Qt::LeftButton, {}, secondRow.center());
  ASSERT_TRUE(spinUntil([&] { return !page->busy() && !opened.empty(); }));
  // The opener is static and outlives this test's objects, and the lambda refers to `opened`, so
  // it is taken out here.
  QtControls::setBrowserOpener({});
  // Each of the two characters is three UTF-8 bytes, hence six escapes. Comparing the whole vector
  // also shows that one double click opens one page.
  EXPECT_EQ(opened, std::vector<std::string>{"https://hz.example/%E8%A3%85%E4%BF%AE"});
  page->waitUntilIdle();
}

// Every column of the list, and its whole heading, fits: the designed ones at their designed width.
void expectHeadingsFit(QTableView* list) {
  // Looks at the columns one by one and not at their total, because a followed competitor's column
  // may make the list wider than its viewport.
  QHeaderView* header = list->horizontalHeader();
  for (int column = 0; column < header->count(); ++column) {
    const QString heading = list->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column)) << heading.toStdString();
  }
}

// Following a competitor in the real window: the keyword list gains its column at run time, the chart its
// line and a legend, and the competitor view's columns replace the keywords' and back.
TEST_F(GuiTest, AFollowedCompetitorShowsAsAColumnAndALineAndTheTableAsAView) {
  BackgroundThreadsFinisher finisher;
  test::TempDir dir;
  auto journal = Journal::open(dir.path().string());
  KeywordList keywords;
  keywords.append(gbk("上海网站建设"));
  keywords.append(gbk("杭州装修"));
  const ListId list = journal->storeList(keywords);
  // A name this long needs a wide heading, which puts the width of the column added at run time to
  // the test.
  const std::string rival = "www.a-rather-long-rival-name.example";
  for (int r = 0; r < 2; ++r) {
    if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1010));
    const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 2);
    AttemptReport first = ranked(1, {2});
    // The place in the list is the position: the rival stands first and ours.example second, in
    // line with the rank of 2 reported above.
    first.result.blockHosts = {rival, "ours.example", "x.example"};
    first.result.blocks = 3;
    journal->record(run, first);
    AttemptReport second{EngineKind::Pc, 2, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
    // The rival is second for keyword 2 in the first run and gone in the second, so the newest run
    // has no position to show for it.
    second.result.blockHosts = {"x.example", r == 0 ? rival : "y.example"};
    second.result.blocks = 2;
    journal->record(run, second);
    journal->endRun(run, RunState::finished);
  }

  std::shared_ptr<HistoryPage> page = bindHistoryHandlers(controls(), *journal);
  controls().loadWindow(WindowId::Rank, false);
  DesignedWindow* window = controls().window(WindowId::Rank);
  ASSERT_TRUE(window);
  auto* tabs = window->findChild<QTabWidget*>(q("高级选择夹1"));
  tabs->setCurrentIndex(3);
  window->show();
  QWidget* historyPage = tabs->widget(3);
  auto* keywordList = historyPage->findChild<QTableView*>(q("超级列表框_历史关键词"));
  auto* chart = historyPage->findChild<PositionChart*>(q("图表_排名"));
  auto* box = historyPage->findChild<QLineEdit*>(q("编辑框_竞争对手"));
  auto* follow = historyPage->findChild<QAbstractButton*>(q("超级按钮_关注"));
  auto* viewButton = historyPage->findChild<QAbstractButton*>(q("超级按钮_竞争对手"));
  ASSERT_TRUE(keywordList && chart && box && follow && viewButton);
  ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  ASSERT_EQ(keywordList->model()->columnCount(), 7);
  // These add up to 565, which leaves 27 of the list's 592 pixels, so the column for the rival
  // can't be fitted in by squeezing the others unnoticed.
  const std::vector<int> designedWidths{150, 60, 90, 70, 50, 45, 100};

  // A click on the first keyword, then the rival followed: its column and its line come at once.
  QTest::mouseClick(keywordList->viewport(), Qt::LeftButton, {},
                    keywordList->visualRect(keywordList->model()->index(0, 0)).center());
  ASSERT_TRUE(spinUntil([&] { return !page->busy() && !chart->points().empty(); }));
  EXPECT_EQ(chart->seriesCount(), 1);
  box->setText(QString::fromStdString(rival));
  QTest::mouseClick(follow, Qt::LeftButton);
  // Seven designed columns and one for the rival.
  ASSERT_TRUE(spinUntil([&] { return !page->busy() && keywordList->model()->columnCount() == 8; }));
  EXPECT_EQ(keywordList->model()->headerData(7, Qt::Horizontal).toString(), QString::fromStdString(rival));
  // Both cells come from the newest run, where the rival is first for keyword 1 and absent for
  // keyword 2.
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 7)).toString(), q("1"));
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(1, 7)).toString(), q("-"));
  for (std::size_t column = 0; column < designedWidths.size(); ++column) {
    EXPECT_EQ(keywordList->columnWidth(int(column)), designedWidths[column]) << column;
  }
  expectHeadingsFit(keywordList);
  // Following empties the box, ready for the next name.
  EXPECT_TRUE(box->text().isEmpty());
  // The chart gets a wait of its own, as its second line need not be there when the column is.
  ASSERT_TRUE(spinUntil([&] { return !page->busy() && chart->seriesCount() == 2; }));
  ASSERT_EQ(chart->legend().size(), 2u);
  EXPECT_EQ(chart->legend()[0].name, q("我方"));
  EXPECT_EQ(chart->legend()[1].name, QString::fromStdString(rival));
  // Series 0 is ours and series 1 the rival. It ranks 1 for keyword 1 in both runs, so its line is
  // one stretch of two points.
  ASSERT_EQ(chart->lines(1).size(), 1u);
  EXPECT_EQ(chart->lines(1)[0].size(), 2);
  EXPECT_LT(chart->lines(1)[0][0].y(), chart->lines(0)[0][0].y()) << "the rival's 1 above our 2";
  // Adding the column must not lose the row that was clicked.
  EXPECT_EQ(keywordList->selectionModel()->selectedRows().value(0).row(), 0);

  // The competitor view: its own columns, each heading whole, then the keywords' again.
  QTest::mouseClick(viewButton, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  // The button names the view it leads to, so it reads 关键词 while the competitors are shown.
  EXPECT_EQ(viewButton->text(), q("关键词"));
  ASSERT_EQ(keywordList->model()->columnCount(), 6);
  EXPECT_EQ(keywordList->model()->headerData(1, Qt::Horizontal).toString(), q("域名"));
  // The runs name four different hosts: the rival, ours.example, x.example and y.example. In the
  // newest run only x.example appears for both keywords, and it heads the list.
  ASSERT_EQ(keywordList->model()->rowCount(), 4);
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 1)).toString(), q("x.example"));
  expectHeadingsFit(keywordList);
  EXPECT_LE(keywordList->horizontalHeader()->length(), keywordList->viewport()->width());
  QTest::mouseClick(keywordList->viewport(), Qt::LeftButton, {},
                    keywordList->visualRect(keywordList->model()->index(1, 0)).center());
  // A click on a competitor's row puts its domain in the box, and does so at once: there is no
  // wait in between.
  EXPECT_EQ(box->text(), QString::fromStdString(rival));
  QTest::mouseClick(viewButton, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !page->busy(); }));
  EXPECT_EQ(viewButton->text(), q("竞争对手"));
  // Still eight: the rival stays followed after the switch there and back.
  EXPECT_EQ(keywordList->model()->columnCount(), 8);
  EXPECT_EQ(keywordList->model()->data(keywordList->model()->index(0, 0)).toString(), q("上海网站建设"));
  // Lets the page finish its work before the locals it uses go out of scope.
  page->waitUntilIdle();
}

// The range dialog holds the days offered, and gives the days chosen on 确定 and nothing on 取消.
TEST_F(GuiTest, TheDateRangeDialogGivesTheDaysChosen) {
  for (const bool confirm : {true, false}) {
    bool seen = false;
    // askDateRange() doesn't return until the dialog closes, so the lambda is queued beforehand
    // and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(dialog);
      // Checked after the call, because a lambda that never found the dialog would otherwise go
      // unnoticed.
      seen = true;
      EXPECT_EQ(dialog->windowTitle(), q("导出达标报表"));
      const QList<QDateEdit*> boxes = dialog->findChildren<QDateEdit*>();
      ASSERT_EQ(boxes.size(), 2);
      EXPECT_EQ(boxes[0]->date(), QDate(2024, 5, 1));
      EXPECT_EQ(boxes[1]->date(), QDate(2024, 5, 20));
      // Only the first day is changed. The result must then mix an edited day, 2024-04-28, with an
      // untouched one, 2024-05-20.
      boxes[0]->setDate(QDate(2024, 4, 28));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      ASSERT_TRUE(buttons);
      EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), q("确定"));
      EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), q("取消"));
      // Closes the dialog and so lets askDateRange() return. With 取消 the day changed above must be
      // dropped.
      buttons->button(confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    const std::optional<DateRange> chosen =
        controls().askDateRange(gbk("导出达标报表"), DateRange{"2024-05-01", "2024-05-20"});
    EXPECT_TRUE(seen);
    if (confirm) {
      ASSERT_TRUE(chosen);
      EXPECT_EQ(chosen->from, "2024-04-28");
      EXPECT_EQ(chosen->to, "2024-05-20");
    } else {
      EXPECT_FALSE(chosen);
    }
  }
}

}  // namespace
}  // namespace zv
