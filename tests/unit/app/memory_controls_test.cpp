/*
 * Drives MemoryControls, which keeps windows and their controls in memory, and checks the
 * behaviour that callers can observe. Tests usually load a window, act as the program (set text,
 * bind handlers, attach rows) or as the user (click, type, close), then read the state back.
 * Handlers are bound per window, control and event, and call back into the same object while the
 * action that raised them is still running. Lists read their rows from a ListRowSource, played
 * here by a small mutex-guarded class so that several threads can append at once.
 */
#include "support/memory_controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/text_codec.h"

namespace zv {
namespace {

// Rows that only grow, as a run keeps them for its list.
class GrowingRows : public ListRowSource {
 public:
  // The index is taken under the same lock as the push, so concurrent callers get distinct rows:
  // the first append returns 0, the next 1.
  int append(std::string keyword) {
    std::lock_guard lock(mutex_);
    keywords_.push_back(std::move(keyword));
    return static_cast<int>(keywords_.size()) - 1;
  }
  int rowCount() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int>(keywords_.size());
  }
  // Returns a copy, because a reference into the vector could dangle once another thread's append
  // reallocates it. Any column but 0, or a row outside the stored range, reads as an empty string.
  std::string cellText(int row, int column) const override {
    std::lock_guard lock(mutex_);
    return column == 0 && row >= 0 && row < static_cast<int>(keywords_.size()) ? keywords_[std::size_t(row)]
                                                                               : std::string();
  }

 private:
  // Mutable because the const readers must lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> keywords_;
};

// GoogleTest builds a new fixture for each test, so windows, bindings, counters and rows do not
// carry over from one test to the next.
class MemoryControlsTest : public ::testing::Test {
 protected:
  MemoryControls controls;
  // setListRows is handed the address of this object, so it has to stay alive while a list still
  // shows it.
  GrowingRows rows;
  const std::string loginButton = gbk("超级按钮1");
  const std::string pcList = gbk("超级列表框_pc结果");
};

TEST_F(MemoryControlsTest, LoadedWindowHasItsDesignedControls) {
  EXPECT_FALSE(controls.windowExists(WindowId::Rank));
  controls.loadWindow(WindowId::Rank, false);
  EXPECT_TRUE(controls.windowExists(WindowId::Rank));
  EXPECT_TRUE(controls.windowVisible(WindowId::Rank));
  EXPECT_EQ(controls.caption(WindowId::Rank), "Zelvoran");
  EXPECT_EQ(controls.text(WindowId::Rank, gbk("编辑框_pc线程")), "10");
  EXPECT_EQ(controls.text(WindowId::Rank, gbk("编辑框_手机剩余时间")), gbk("00时00分00秒"));
  EXPECT_EQ(controls.backgroundColour(WindowId::Rank, gbk("超级按钮_手机开始")), kButtonBlue);
  EXPECT_FALSE(controls.disabled(WindowId::Rank, gbk("超级按钮_手机开始")));

  controls.loadWindow(WindowId::Pattern, true);
  for (const char* box : {"选择框_1", "选择框_2", "选择框_4", "选择框_7"}) {
    EXPECT_TRUE(controls.ticked(WindowId::Pattern, gbk(box))) << box;
  }
}

TEST_F(MemoryControlsTest, MissingWindowsAndControlsDoNothingAndReadEmpty) {
  controls.setText(WindowId::Login, loginButton, "x");
  EXPECT_EQ(controls.text(WindowId::Login, loginButton), "");
  EXPECT_EQ(controls.caption(WindowId::Login), "");
  // -1 means there is no such list to ask. A loaded but empty list answers 0, as the result list
  // test checks.
  EXPECT_EQ(controls.shownRows(WindowId::Rank, pcList), -1);
  EXPECT_EQ(controls.selectedRow(WindowId::Rank, pcList), -1);
  EXPECT_FALSE(controls.click(WindowId::Login, loginButton));

  controls.loadWindow(WindowId::Login, false);
  controls.setText(WindowId::Login, "no such control", "x");
  // Writing to an unknown name must not create the control as a side effect.
  EXPECT_FALSE(controls.controlExists(WindowId::Login, "no such control"));
  EXPECT_EQ(controls.text(WindowId::Login, "no such control"), "");
  EXPECT_EQ(controls.progressPosition(WindowId::Login, "no such control"), 0);
  EXPECT_EQ(controls.shownRows(WindowId::Login, loginButton), -1);  // not a list

  controls.setText(WindowId::Login, gbk("编辑框_用户名"), "someone");
  controls.destroyWindow(WindowId::Login);
  EXPECT_FALSE(controls.windowExists(WindowId::Login));
  EXPECT_EQ(controls.text(WindowId::Login, gbk("编辑框_用户名")), "");
}

TEST_F(MemoryControlsTest, EachLoadStartsFromTheDesignAndCreatedFiresInsideLoad) {
  int created = 0;
  controls.bind(WindowId::Pattern, "", ControlEvent::Created, [&] {
    ++created;
    // The controls exist when the creation handler runs.
    EXPECT_TRUE(controls.ticked(WindowId::Pattern, gbk("选择框_2")));
  });
  // Multiplying after the increment makes the order visible: 0 + 1 = 1, then 1 * 10 = 10. In the
  // reverse order the result would be 1.
  controls.bind(WindowId::Pattern, "", ControlEvent::Created, [&] { created *= 10; });  // runs second
  controls.loadWindow(WindowId::Pattern, true);
  EXPECT_EQ(created, 10);
  controls.setTicked(WindowId::Pattern, gbk("选择框_2"), false);
  controls.loadWindow(WindowId::Pattern, true);  // already loaded: nothing happens
  EXPECT_EQ(created, 10);
  EXPECT_FALSE(controls.ticked(WindowId::Pattern, gbk("选择框_2")));

  controls.destroyWindow(WindowId::Pattern);
  controls.loadWindow(WindowId::Pattern, true);
  // Bindings outlive the destroyed window, so both handlers run again: 10 + 1 = 11, then 11 * 10 =
  // 110.
  EXPECT_EQ(created, 110);
  // The repeated load of an existing window is not counted.
  EXPECT_EQ(controls.loadCount(WindowId::Pattern), 2);
  EXPECT_TRUE(controls.ticked(WindowId::Pattern, gbk("选择框_2")));
}

TEST_F(MemoryControlsTest, ClicksReachOnlyEnabledButtonsOfWindowsTakingInput) {
  int clicks = 0;
  // Bound before the window is loaded; the binding must still take effect afterwards.
  controls.bind(WindowId::Keyword, gbk("超级按钮3"), ControlEvent::Clicked, [&] { ++clicks; });
  controls.loadWindow(WindowId::Keyword, false);
  EXPECT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮3")));
  EXPECT_EQ(clicks, 1);

  controls.setDisabled(WindowId::Keyword, gbk("超级按钮3"), true);
  EXPECT_FALSE(controls.click(WindowId::Keyword, gbk("超级按钮3")));
  controls.setDisabled(WindowId::Keyword, gbk("超级按钮3"), false);

  // Passing true makes the new window block input to the one already open until it is closed.
  controls.loadWindow(WindowId::Pattern, true);
  EXPECT_TRUE(controls.inputBlocked(WindowId::Keyword));
  EXPECT_FALSE(controls.click(WindowId::Keyword, gbk("超级按钮3")));
  EXPECT_FALSE(controls.typeText(WindowId::Keyword, gbk("编辑框1"), "1"));
  EXPECT_FALSE(controls.closeWindow(WindowId::Keyword));
  EXPECT_TRUE(controls.closeWindow(WindowId::Pattern));

  EXPECT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮3")));
  // Just the two accepted clicks ran the handler; the disabled and the blocked attempts left the
  // count alone.
  EXPECT_EQ(clicks, 2);
}

TEST_F(MemoryControlsTest, HandlerMayCallTheControlsAndDestroyItsOwnWindow) {
  // The handler runs inside click on the same thread, so a non-recursive lock held across it would
  // deadlock. click must also not touch the button after the handler returns, since its window is
  // gone by then, yet it still reports true.
  controls.bind(WindowId::Pattern, loginButton, ControlEvent::Clicked, [&] {
    controls.setTicked(WindowId::Pattern, gbk("选择框_1"), false);
    controls.destroyWindow(WindowId::Pattern);
  });
  controls.loadWindow(WindowId::Pattern, true);
  EXPECT_TRUE(controls.click(WindowId::Pattern, loginButton));
  EXPECT_FALSE(controls.windowExists(WindowId::Pattern));
}

TEST_F(MemoryControlsTest, ResultListShowsItsSourceUpToTheLastLookAndClickSelectsBeforeTheHandler) {
  controls.loadWindow(WindowId::Rank, false);
  EXPECT_EQ(controls.shownRows(WindowId::Rank, pcList), 0);
  rows.append("kw0");
  controls.setListRows(WindowId::Rank, pcList, &rows);
  EXPECT_EQ(controls.shownRows(WindowId::Rank, pcList), 1);
  rows.append("kw1");
  rows.append("kw2");
  // Appending to the source does not change the list by itself; the count stays at the last look
  // until showNewListRows.
  EXPECT_EQ(controls.shownRows(WindowId::Rank, pcList), 1);
  controls.showNewListRows(WindowId::Rank, pcList);
  EXPECT_EQ(controls.shownRows(WindowId::Rank, pcList), 3);
  EXPECT_EQ(controls.shownRows(WindowId::Rank, gbk("超级列表框_手机结果")), 0);

  std::vector<int> seen;
  controls.bind(WindowId::Rank, pcList, ControlEvent::ListClicked,
                [&] { seen.push_back(controls.selectedRow(WindowId::Rank, pcList)); });
  controls.selectRow(WindowId::Rank, pcList, 0);  // keyboard: selection only
  EXPECT_EQ(controls.selectedRow(WindowId::Rank, pcList), 0);
  EXPECT_TRUE(seen.empty());
  controls.clickList(WindowId::Rank, pcList, 2);
  controls.clickList(WindowId::Rank, pcList, 3);  // below the last row
  // The handler reads the selection during the click, so 2 proves that selecting came first. The
  // click below the last row clears the selection to -1 and still raises the event.
  EXPECT_EQ(seen, (std::vector<int>{2, -1}));
}

TEST_F(MemoryControlsTest, CountsEachThreadsCallsWithABatchAsOne) {
  controls.loadWindow(WindowId::Rank, false);
  const auto self = std::this_thread::get_id();
  // Differences from this baseline are compared, so it does not matter whether loadWindow itself
  // counts.
  const int before = controls.interfaceCalls(self);
  controls.setText(WindowId::Rank, gbk("编辑框_pc线程"), "3");
  controls.text(WindowId::Rank, gbk("编辑框_pc线程"));
  EXPECT_EQ(controls.interfaceCalls(self), before + 2);
  controls.runOnInterfaceThread(
      [&] {
        for (int i = 0; i < 5; ++i) controls.setText(WindowId::Rank, gbk("编辑框_pc线程"), std::to_string(i));
      },
      true);
  // The five setText calls inside the batch add one in total, taking the count from before + 2 to
  // before + 3.
  EXPECT_EQ(controls.interfaceCalls(self), before + 3);
  controls.click(WindowId::Rank, gbk("超级按钮2"));  // the user's action is no call
  EXPECT_EQ(controls.interfaceCalls(self), before + 3);

  std::thread other([&] { controls.controlExists(WindowId::Rank, pcList); });
  // Must be read before join, after which the thread object no longer identifies a thread.
  const auto otherId = other.get_id();
  other.join();
  EXPECT_EQ(controls.interfaceCalls(otherId), 1);
  EXPECT_EQ(controls.interfaceCalls(self), before + 3);
}

TEST_F(MemoryControlsTest, ProgressBarKeepsItsPositionWithinRange) {
  controls.loadWindow(WindowId::Rank, false);
  const std::string bar = gbk("进度条2");
  // Pairs of value set and value read back: -3 is raised to 0 and 250 lowered to 100, while both
  // 50 and 100 pass unchanged. The first element names the pair type for the rest.
  for (auto [set, read] : {std::pair{50, 50}, {-3, 0}, {100, 100}, {250, 100}}) {
    controls.setProgressPosition(WindowId::Rank, bar, set);
    EXPECT_EQ(controls.progressPosition(WindowId::Rank, bar), read) << set;
  }
}

TEST_F(MemoryControlsTest, FileDialogsAnswerFromTheQueueAndKeepTheConfirmedName) {
  controls.loadWindow(WindowId::Keyword, false);
  const std::string dialog = gbk("通用对话框1");
  FileDialogRequest request;
  request.type = FileDialogKind::Save;
  request.filter = ".txt|*.txt";
  EXPECT_FALSE(controls.showFileDialog(WindowId::Keyword, dialog, request));  // nothing queued: cancel

  controls.queueFileDialogAnswer(true, "/tmp/a.txt");
  // A cancelled answer carries a name too, to show that it does not replace the confirmed one.
  controls.queueFileDialogAnswer(false, "/tmp/ignored.txt");
  EXPECT_TRUE(controls.showFileDialog(WindowId::Keyword, dialog, request));
  EXPECT_EQ(controls.dialogFileName(WindowId::Keyword, dialog), "/tmp/a.txt");
  EXPECT_FALSE(controls.showFileDialog(WindowId::Keyword, dialog, request));
  EXPECT_EQ(controls.dialogFileName(WindowId::Keyword, dialog), "/tmp/a.txt");
  // Cancelled dialogs are recorded as well, hence three. ASSERT stops the test here on a mismatch,
  // so the index below cannot run past the end.
  ASSERT_EQ(controls.fileDialogRequests().size(), 3u);
  EXPECT_EQ(controls.fileDialogRequests()[0].filter, ".txt|*.txt");

  controls.messageBox(gbk("导出完毕"));
  controls.openInBrowser("http://example.invalid/s?wd=1");
  EXPECT_EQ(controls.messages(), std::vector<std::string>{gbk("导出完毕")});
  EXPECT_EQ(controls.openedUrls(), std::vector<std::string>{"http://example.invalid/s?wd=1"});
}

TEST_F(MemoryControlsTest, ManyThreadsAddRowsWhileHandlersRun) {
  controls.loadWindow(WindowId::Rank, false);
  controls.setListRows(WindowId::Rank, pcList, &rows);
  std::atomic<int> clicked{0};
  controls.bind(WindowId::Rank, pcList, ControlEvent::ListClicked, [&] {
    controls.selectedRow(WindowId::Rank, pcList);  // reentrant call from the handler
    ++clicked;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        const int row = rows.append("k");
        // Shows at least the row just appended before it is clicked; other threads may have added
        // more meanwhile.
        controls.showNewListRows(WindowId::Rank, pcList);
        controls.clickList(WindowId::Rank, pcList, row);
      }
    });
  }
  // Joining first ensures that all 4 * 250 = 1000 appends and clicks are finished before the
  // totals are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(controls.shownRows(WindowId::Rank, pcList), 1000);
  EXPECT_EQ(clicked.load(), 1000);
}

}  // namespace
}  // namespace zv
