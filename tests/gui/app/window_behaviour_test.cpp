// How the windows behave: masking, modality, list clicks, dialogs, threads and shutdown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/gui/application.h"
#include "app/gui/designed_window.h"
#include "app/list_sources.h"
#include "gui_fixture.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "state/failed_checks.h"

namespace zv {
namespace {

// The same control name is needed in two forms: Qt's findChild() takes it as a QString, made here
// from UTF-8, while the controls() calls take it as the bytes gbk() returns.
QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Return in the password box has to arrive as a click of 超级按钮1, so the bound handler does the
// counting. The box is read both through Qt and through controls(), because the mask may change
// only what is painted, not what the program reads.
TEST_F(GuiTest, PasswordIsMaskedAndEnterClicksTheLoginButton) {
  int logins = 0;
  controls().bind(WindowId::Login, gbk("超级按钮1"), ControlEvent::Clicked, [&] { ++logins; });
  controls().loadWindow(WindowId::Login, false);
  auto* password = controls().window(WindowId::Login)->findChild<QLineEdit*>(q("编辑框_密码"));
  ASSERT_TRUE(password);
  QTest::keyClicks(password, QStringLiteral("secret"));
  // displayText() is what the box paints; text() would hold the typed characters even with the
  // mask on.
  EXPECT_EQ(password->displayText().contains(QStringLiteral("secret")), false);
  EXPECT_EQ(controls().text(WindowId::Login, gbk("编辑框_密码")), "secret");
  EXPECT_TRUE(controls().textFitsCodePage(WindowId::Login, gbk("编辑框_密码")));
  // Typed beyond code page 936, the text reads with "?" there, and the box says so.
  password->setText(q("secret\xF0\x9F\x98\x80"));
  // The four bytes are a single character, which QString stores as two UTF-16 units, yet it must
  // come out as one "?" and not two.
  EXPECT_EQ(controls().text(WindowId::Login, gbk("编辑框_密码")), "secret?");
  EXPECT_FALSE(controls().textFitsCodePage(WindowId::Login, gbk("编辑框_密码")));
  password->setText(q("secret"));
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(logins, 1);
  // With the button disabled the same key must do nothing, so the count stays at 1 from the Return
  // before.
  controls().setDisabled(WindowId::Login, gbk("超级按钮1"), true);
  QTest::keyClick(password, Qt::Key_Return);
  EXPECT_EQ(logins, 1);
}

// The Pattern window is loaded from a click handler of the Keyword window, so that click does not
// return until the Pattern window is destroyed. Whatever is to be checked while it is open must
// therefore be queued before the click.
TEST_F(GuiTest, ModalPatternWindowBlocksTheKeywordWindowUntilItIsGone) {
  int imports = 0;
  bool checkedInside = false;
  controls().bind(WindowId::Keyword, gbk("超级按钮3"), ControlEvent::Clicked, [&] { ++imports; });
  controls().bind(WindowId::Keyword, gbk("超级按钮2"), ControlEvent::Clicked,
                  [&] { controls().loadWindow(WindowId::Pattern, true); });
  controls().bind(WindowId::Pattern, gbk("超级按钮1"), ControlEvent::Clicked,
                  [&] { controls().destroyWindow(WindowId::Pattern); });
  controls().loadWindow(WindowId::Keyword, false);
  DesignedWindow* keyword = controls().window(WindowId::Keyword);
  auto* importButton = keyword->findChild<QAbstractButton*>(q("超级按钮3"));
  auto* patternButton = keyword->findChild<QAbstractButton*>(q("超级按钮2"));
  // A click delivered through the window system, which is where modality applies.
  const auto userClick = [keyword](QWidget* target) {
    // The event goes to the top-level window and not to the button, so the button's centre has to
    // be translated into the window's coordinates.
    QTest::mouseClick(keyword->windowHandle(), Qt::LeftButton, {},
                      target->mapTo(keyword, target->rect().center()));
  };

  // The second round shows that the window can be loaded again after it was destroyed, and that
  // the boxes unticked in the first round come back ticked.
  for (int round = 0; round < 2; ++round) {
    // Runs inside the modal load, which returns only once the PatternWindow is gone.
    QTimer::singleShot(0, [&] {
      DesignedWindow* pattern = controls().window(WindowId::Pattern);
      ASSERT_TRUE(pattern);
      EXPECT_EQ(QApplication::activeModalWidget(), pattern);
      // The import button has a working handler, so a count that stays at 0 means the modal window
      // held the click back.
      userClick(importButton);
      EXPECT_EQ(imports, 0);
      // Each load starts from the design: all four boxes ticked.
      for (const char* box : {"选择框_1", "选择框_2", "选择框_4", "选择框_7"}) {
        EXPECT_TRUE(controls().ticked(WindowId::Pattern, gbk(box))) << box;
        controls().setTicked(WindowId::Pattern, gbk(box), false);
      }
      checkedInside = true;
      // This click runs the handler that destroys the Pattern window, which ends the modal load
      // and lets the userClick() below return.
      QTest::mouseClick(pattern->findChild<QAbstractButton*>(q("超级按钮1")), Qt::LeftButton);
    });
    userClick(patternButton);
    // A failed ASSERT inside the queued lambda leaves only the lambda, so this flag is what shows
    // that its checks ran to the end.
    EXPECT_TRUE(checkedInside);
    EXPECT_FALSE(controls().windowExists(WindowId::Pattern));
    checkedInside = false;
  }
  // The same click that was blocked in both rounds now counts, so the zeros above were not due to
  // a badly aimed click.
  userClick(importButton);
  EXPECT_EQ(imports, 1);
}

// The handler reads the selected row while the click is being reported, so the recorded values
// show whether the selection was already updated by then.
TEST_F(GuiTest, LeftClickInTheListSelectsThenReportsAndKeysReportNothing) {
  const std::string list = gbk("超级列表框_pc结果");
  std::vector<int> seen;
  controls().bind(WindowId::Rank, list, ControlEvent::ListClicked,
                  [&] { seen.push_back(controls().selectedRow(WindowId::Rank, list)); });
  controls().loadWindow(WindowId::Rank, false);
  CriticalSectionLock lock;
  ResultRows rows(lock);
  for (int i = 0; i < 3; ++i)
    rows.append(ResultRows::HeldLock(lock), {gbk("关键词") + std::to_string(i), {1}});
  const ResultRowsSource source(rows);
  controls().setListRows(WindowId::Rank, list, &source);
  auto* view = controls().window(WindowId::Rank)->findChild<QTableView*>(q("超级列表框_pc结果"));
  // The wait keeps events running, so rows that reach the view through the event loop are counted
  // too.
  ASSERT_TRUE(spinUntil([&] { return view->model()->rowCount() == 3; }));
  EXPECT_EQ(view->model()->data(view->model()->index(2, 0)).toString(), q("关键词2"));

  // visualRect() is in viewport coordinates, so the viewport and not the view must receive the
  // click.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(1, 1)).center());
  QTest::keyClick(view, Qt::Key_Down);  // moves the selection, reports nothing
  EXPECT_EQ(controls().selectedRow(WindowId::Rank, list), 2);
  QTest::mouseClick(view->viewport(), Qt::RightButton, {},
                    view->visualRect(view->model()->index(0, 0)).center());
  // Five pixels above the bottom edge lies below the three rows. A left click there hits no row
  // but is still reported, with -1 as the selection.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, view->viewport()->height() - 5));
  // The 1 is the click on row 1 and the -1 the click on empty space. A report from the Down key
  // would have put a 2 between them, and one from the right click a further entry.
  EXPECT_EQ(seen, (std::vector<int>{1, -1}));
}

// Rows appended to the source stay out of the model until showNewRows(), which then adds them all
// in one insertion, so the view is not notified once for each row.
TEST_F(GuiTest, ResultListModelShowsItsSourceInBatches) {
  CriticalSectionLock lock;
  ResultRows rows(lock);
  ResultListModel model(resultListColumns());
  // The tester watches the model's signals and aborts on any that contradict its contents, such as
  // a row count that changes without an insertion or reset.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  rows.append(ResultRows::HeldLock(lock), {"before", {1}});
  const ResultRowsSource source(rows);
  model.setSource(&source);
  EXPECT_EQ(model.rowCount(), 1);
  for (int i = 0; i < 1000; ++i) rows.append(ResultRows::HeldLock(lock), {std::to_string(i), {2, 3}});
  EXPECT_EQ(model.rowCount(), 1);  // shown at the next look
  model.showNewRows();
  EXPECT_EQ(model.rowCount(), 1001);
  // The spy was in place before setSource(), so a count of 1 also shows that the row "before" did
  // not arrive as an insertion.
  EXPECT_EQ(inserted.count(), 1);
  // Row 0 is "before", so row 1000 holds the last one appended, i = 999.
  EXPECT_EQ(model.data(model.index(1000, 0)).toString(), QStringLiteral("999"));
  EXPECT_EQ(model.data(model.index(1000, 1)).toString(), QStringLiteral("2,3"));
  EXPECT_EQ(model.data(model.index(1000, 2)).toString(), QStringLiteral("查看详情"));
  model.showNewRows();  // nothing new: no signal
  EXPECT_EQ(inserted.count(), 1);
  model.setSource(nullptr);
  EXPECT_EQ(model.rowCount(), 0);
}

// Hovering over a result row shows its hits' page-place, title and address, whichever column it is over;
// a row whose hits gave neither, or a list without hits, shows nothing.
TEST_F(GuiTest, AResultRowShowsItsHitsTitlesAndAddressesOnHover) {
  CriticalSectionLock lock;
  ResultRows rows(lock);
  ResultListModel model(resultListColumns());
  // The first hit gives "1-3 装修 官网" from page 1, place 3, then its address on a line of its own.
  // The second has no title, so its first line is just "2-3", with no space after it.
  rows.append(ResultRows::HeldLock(lock),
              {"a",
               {3, 13},
               {{.position = 3, .page = 1, .pagePosition = 3, .url = "https://a.cn/", .title = "装修 官网"},
                {.position = 13, .page = 2, .pagePosition = 3, .url = "https://b.cn/x", .title = ""}}});
  rows.append(ResultRows::HeldLock(lock), {"b", {1}, {{.position = 1, .page = 1, .pagePosition = 1}}});
  rows.append(ResultRows::HeldLock(lock), {"c", {2}});
  const ResultRowsSource source(rows);
  model.setSource(&source);
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(model.data(model.index(0, column), Qt::ToolTipRole).toString(),
              QStringLiteral("1-3 装修 官网\nhttps://a.cn/\n2-3\nhttps://b.cn/x"));
  }
  // The role must yield an invalid QVariant, not merely an empty string.
  EXPECT_FALSE(model.data(model.index(1, 0), Qt::ToolTipRole).isValid());
  EXPECT_FALSE(model.data(model.index(2, 0), Qt::ToolTipRole).isValid());
  // The cells stay as they were.
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("3,13"));

  // The same model now shows another kind of source, which must not inherit tooltips from the
  // result rows.
  FailedChecks failed;
  failed.record(EngineKind::Pc, 3, "kw3", "HTTP 500");
  const FailedChecksSource failedSource(failed);
  model.setSource(&failedSource);
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
}

// Added rows can be announced as an insertion, but a removal is shown by resetting the model. The
// reset spy tells the two apart.
TEST_F(GuiTest, AListWhoseRowsLeaveIsShownAfresh) {
  FailedChecks failed;
  ResultListModel model({{"a", 10}, {"b", 10}, {"c", 10}, {"d", 10}});
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  failed.record(EngineKind::Pc, 3, "kw3", "HTTP 500");
  const FailedChecksSource source(failed);
  model.setSource(&source);
  failed.record(EngineKind::Pc, 5, "kw5", "HTTP 500");  // appended: no reset needed
  model.showNewRows();
  EXPECT_EQ(model.rowCount(), 2);
  // The one reset comes from setSource(); the row for kw5 was added without another.
  EXPECT_EQ(reset.count(), 1);
  failed.remove(EngineKind::Pc, 3);
  model.showNewRows();
  EXPECT_EQ(reset.count(), 2);
  ASSERT_EQ(model.rowCount(), 1);
  // With kw3 removed, kw5 moves up from row 1 to row 0.
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("kw5"));
  EXPECT_EQ(model.data(model.index(0, 3)).toString(), QStringLiteral("1"));
}

// Message boxes, file dialogs and the browser are answered by hooks, so nothing waits for a user.
// Each hook must be set before the call it is to answer.
TEST_F(GuiTest, DialogsGoThroughTheTestHooks) {
  std::string shown;
  QtControls::setNextMessageBoxHandler([&](const std::string& text) { shown = text; });
  controls().messageBox(gbk("导出完毕"));
  EXPECT_EQ(shown, gbk("导出完毕"));

  controls().loadWindow(WindowId::Keyword, false);
  const std::string dialog = gbk("通用对话框1");
  FileDialogRequest request;
  request.filter = ".txt|*.txt";
  QtControls::setNextFileDialogAnswer(true, "/tmp/words.txt");
  EXPECT_TRUE(controls().showFileDialog(WindowId::Keyword, dialog, request));
  QtControls::setNextFileDialogAnswer(false, "/tmp/other.txt");
  EXPECT_FALSE(controls().showFileDialog(WindowId::Keyword, dialog, request));
  // The cancelled dialog was offered other.txt, but the name from the last accepted one must stay.
  EXPECT_EQ(controls().dialogFileName(WindowId::Keyword, dialog), "/tmp/words.txt");

  std::vector<std::string> opened;
  QtControls::setBrowserOpener([&](const std::string& url) { opened.push_back(url); });
  controls().openInBrowser("http://127.0.0.1:1/s?wd=%E4");
  // The opener captures the local vector by reference, so it is taken out before that vector goes
  // out of scope.
  QtControls::setBrowserOpener({});
  // The address must arrive byte for byte, with %E4 neither decoded nor escaped again.
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:1/s?wd=%E4"});
}

TEST_F(GuiTest, WaitCursorAndArrow) {
  controls().loadWindow(WindowId::Keyword, false);
  controls().setMousePointer(WindowId::Keyword, MousePointer::Wait);
  EXPECT_EQ(controls().window(WindowId::Keyword)->cursor().shape(), Qt::WaitCursor);
  EXPECT_EQ(controls().mousePointer(WindowId::Keyword), MousePointer::Wait);
  controls().setMousePointer(WindowId::Keyword, MousePointer::Arrow);
  EXPECT_EQ(controls().window(WindowId::Keyword)->cursor().shape(), Qt::ArrowCursor);
}

// The worker changes the window from outside the GUI thread, then destroys it and goes on calling.
// Calls on the missing window must do nothing or return empty values. The locals are captured by
// reference, so the worker is joined before they are read.
TEST_F(GuiTest, WorkerThreadCallsRunOnTheGuiThreadAndMissWindowsThatAreGone) {
  controls().loadWindow(WindowId::Rank, false);
  const std::string list = gbk("超级列表框_手机结果");
  const std::string done = gbk("编辑框_手机已完成");
  std::atomic<bool> finished{false};
  std::string readBack, afterDestroy;
  int rows = 0, rowAfterDestroy = 0;
  CriticalSectionLock lock;
  ResultRows results(lock);
  const ResultRowsSource source(results);
  controls().setListRows(WindowId::Rank, list, &source);
  auto* view = controls().window(WindowId::Rank)->findChild<QTableView*>(q("超级列表框_手机结果"));
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      results.append(ResultRows::HeldLock(lock), {"k", {i}});
      controls().showNewListRows(WindowId::Rank, list);
      controls().setText(WindowId::Rank, done, std::to_string(i + 1));
      controls().setProgressPosition(WindowId::Rank, gbk("进度条2"), i);
    }
    readBack = controls().text(WindowId::Rank, done);
    // The model belongs to the GUI thread, and the view goes with its window on the next line, so
    // the row count is fetched there and before that.
    controls().runOnInterfaceThread([&] { rows = view->model()->rowCount(); }, true);
    controls().destroyWindow(WindowId::Rank);
    controls().setText(WindowId::Rank, done, "late");
    afterDestroy = controls().text(WindowId::Rank, done);
    results.append(ResultRows::HeldLock(lock), {"k", {999}});
    controls().showNewListRows(WindowId::Rank, list);
    // The two outcomes are 1 and -1, so the initial 0 would show that this line was never reached.
    rowAfterDestroy = controls().controlExists(WindowId::Rank, list) ? 1 : -1;
    finished = true;
  });
  // The worker's calls need the GUI thread to run events. Joining straight away would block that
  // thread, and both would wait for each other.
  ASSERT_TRUE(spinUntil([&] { return finished.load(); }));
  worker.join();
  // The last pass has i = 199 and writes i + 1.
  EXPECT_EQ(readBack, "200");
  EXPECT_EQ(rows, 200);
  EXPECT_EQ(afterDestroy, "");
  EXPECT_EQ(rowAfterDestroy, -1);
  EXPECT_FALSE(controls().windowExists(WindowId::Rank));
}

TEST_F(GuiTest, LastVisibleWindowGoneIsReportedButAHiddenWindowDoesNotCount) {
  QSignalSpy gone(&controls(), &QtControls::lastVisibleWindowGone);
  controls().loadWindow(WindowId::Login, false);
  controls().setWindowVisible(WindowId::Login, false);
  controls().loadWindow(WindowId::Keyword, false);
  QCoreApplication::processEvents();
  // Between hiding Login and loading Keyword no window was visible, and that moment must not be
  // reported.
  EXPECT_EQ(gone.count(), 0);
  controls().window(WindowId::Keyword)->close();  // the user closes it by its title bar
  EXPECT_FALSE(controls().windowExists(WindowId::Keyword));
  // The window is gone as soon as close() returns, but the signal may come later through the event
  // loop, so it is waited for.
  ASSERT_TRUE(spinUntil([&] { return gone.count() == 1; }));
  // Login still exists but is hidden, and it did not hold the report back.
  EXPECT_TRUE(controls().windowExists(WindowId::Login));
}

TEST_F(GuiTest, StartUpShowsOnlyTheLoginWindowThemedWithTheRegionsFilled) {
  AppState state;
  // The handlers are bound before the window loads, so that anything bound to its loading can run.
  bindAllHandlers(controls(), state);
  controls().loadWindow(WindowId::Login, false);
  EXPECT_EQ(state.regions.size(), 1728u);
  EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
  QCoreApplication::processEvents();
  QStringList shown;
  // topLevelWidgets() also returns hidden widgets, so only visible ones are collected. Comparing
  // the whole list then proves that no second window is showing.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) shown << window->objectName() + QLatin1Char(' ') + window->windowTitle();
  }
  EXPECT_EQ(shown, QStringList{QStringLiteral("LoginWindow Zelvoran")});
}

// Last: shutdown switches the process's background threads off for good.
TEST_F(GuiTest, ShutdownWhileABackgroundThreadKeepsCallingEndsWithoutDeadlock) {
  AppState state;
  // The worker loops for as long as this flag is set, and the test never clears it, so ending the
  // loop is left to shutDown().
  state.pcRun.running = true;
  controls().loadWindow(WindowId::Rank, false);
  std::atomic<int> calls{0};
  ASSERT_TRUE(backgroundThreads().start([&] {
    while (state.pcRun.running) {
      controls().setText(WindowId::Rank, gbk("编辑框_pc已完成"), std::to_string(calls.load()));
      ++calls;
    }
    // After shutdown began, calls return at once with empty values.
    for (int i = 0; i < 100; ++i) controls().text(WindowId::Rank, gbk("编辑框_pc已完成"));
  }));
  // More than 20 finished calls show that the worker is in full exchange with the GUI thread when
  // shutdown begins.
  ASSERT_TRUE(spinUntil([&] { return calls.load() > 20; }));
  // The GUI thread now stops serving events, as after the event loop ended.
  shutDown(state, controls());
  // The worker holds references to state and calls, so it must have ended before this test
  // returns.
  EXPECT_EQ(backgroundThreads().running(), 0);
  EXPECT_FALSE(backgroundThreads().start([] {}));
}

}  // namespace
}  // namespace zv
