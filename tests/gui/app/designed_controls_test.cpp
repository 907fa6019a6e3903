// Every control of the four windows against the window designs, written out here on their own so that a
// slip in the shared design table shows up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include "app/gui/designed_window.h"
#include "app/gui/position_chart.h"
#include "app/rank_panel.h"
#include "gui_fixture.h"

namespace zv {
namespace {

// Columns: a list with columns of its own, checked with its page; Chart: a chart of positions.
enum class Kind {
  // Label and Picture are both QLabels, so a Label must also hold no pixmap and a Picture must
  // hold one.
  Label,
  Edit,
  // Checked by the same code as Edit; the two differ only in whether the echo mode is Password.
  Masked,
  Button,
  // A tool button that shows its icon alone. It may still carry a text nobody sees, as the Pattern
  // window's 超级按钮1 does, and the table can check that text.
  PictureButton,
  Check,
  Picture,
  Progress,
  Tab,
  List,
  // Takes the same branch as List, but with four columns where List has three.
  FailedList,
  Columns,
  Chart
};

// One row of the design. The place is measured from the container, not from the window: 编辑框_pc总次数
// at 73, 70 inside 图片框1, itself at 16, 16, stands at 89, 86 in the window.
struct Expected {
  WindowId window;
  const char* name;
  Kind kind;
  int x, y, width, height;
  // nullptr leaves the text unchecked, while "" demands an empty one. Widgets that widgetText()
  // can't read, such as lists and the progress bar, give an empty text and so match "".
  const char* text;
  const char* container;  // nullptr: the window
};

// Short names that keep each table row on one line; the tests below use them too.
constexpr WindowId L = WindowId::Login, K = WindowId::Keyword, P = WindowId::Pattern, R = WindowId::Rank;

// clang-format off
const Expected kControls[] = {
  {L, "图片框1", Kind::Picture, 85, 11, 148, 100, "", nullptr},
  {L, "编辑框_用户名", Kind::Edit, 75, 137, 168, 32, "", nullptr},
  {L, "编辑框_密码", Kind::Masked, 75, 195, 168, 32, "", nullptr},
  {L, "超级按钮1", Kind::PictureButton, 73, 253, 172, 45, nullptr, nullptr},
  {L, "标签1", Kind::Label, 119, 324, 80, 24, "V1.0", nullptr},

  {K, "图片框1", Kind::Picture, 109, 16, 136, 33, "", nullptr},
  {K, "标签1", Kind::Label, 21, 80, 312, 24, "Morlith", nullptr},
  {K, "标签2", Kind::Label, 66, 129, 64, 31, "设置上限", nullptr},
  {K, "编辑框1", Kind::Edit, 130, 129, 151, 31, "500000", nullptr},
  {K, "标签3", Kind::Label, 66, 174, 64, 31, "检测词数", nullptr},
  {K, "编辑框_查询词数量", Kind::Edit, 130, 174, 111, 31, "", nullptr},
  {K, "超级按钮1", Kind::Button, 240, 174, 41, 31, "导出", nullptr},
  {K, "超级按钮2", Kind::Button, 80, 216, 91, 31, "在线下载", nullptr},
  {K, "超级按钮3", Kind::Button, 172, 216, 96, 31, "导入TXT", nullptr},
  {K, "超级按钮4", Kind::Button, 80, 256, 187, 42, "确 定", nullptr},

  {P, "标签1", Kind::Label, 16, 13, 256, 24, "请选择下载的组合", nullptr},
  {P, "选择框_1", Kind::Check, 22, 58, 240, 24, "【主词】", nullptr},
  {P, "选择框_2", Kind::Check, 22, 95, 240, 24, "【地区】【主词】", nullptr},
  {P, "选择框_4", Kind::Check, 22, 132, 240, 24, "【主词】【词尾】", nullptr},
  {P, "选择框_7", Kind::Check, 22, 170, 240, 24, "【地区】【主词】【词尾】", nullptr},
  {P, "超级按钮1", Kind::PictureButton, 64, 213, 187, 42, "超级按钮", nullptr},

  {R, "图片框1", Kind::Picture, 16, 16, 230, 289, "", nullptr},
  {R, "图片框2", Kind::Picture, 16, 315, 230, 289, "", nullptr},
  {R, "图片框3", Kind::Picture, 81, 4, 35, 35, "", "图片框1"},
  {R, "图片框5", Kind::Picture, 81, 4, 31, 32, "", "图片框2"},
  {R, "标签5", Kind::Label, 48, 8, 32, 24, "百度", "图片框1"},
  {R, "标签16", Kind::Label, 48, 8, 32, 24, "百度", "图片框2"},
  {R, "标签6", Kind::Label, 120, 8, 32, 24, "电脑", "图片框1"},
  {R, "标签15", Kind::Label, 120, 8, 32, 24, "手机", "图片框2"},
  {R, "标签1", Kind::Label, 18, 29, 32, 24, "进度", "图片框1"},
  {R, "标签18", Kind::Label, 18, 29, 32, 24, "进度", "图片框2"},
  {R, "标签百分", Kind::Label, 146, 34, 66, 16, "0%", "图片框1"},
  {R, "标签百分2", Kind::Label, 146, 34, 66, 16, "0%", "图片框2"},
  {R, "进度条1", Kind::Progress, 18, 51, 174, 16, "", "图片框1"},
  {R, "进度条2", Kind::Progress, 18, 51, 174, 16, "", "图片框2"},
  {R, "标签7", Kind::Label, 16, 69, 60, 19, "总次数", "图片框1"},
  {R, "标签14", Kind::Label, 16, 69, 60, 19, "总次数", "图片框2"},
  {R, "编辑框_pc总次数", Kind::Edit, 73, 70, 119, 19, "0", "图片框1"},
  {R, "编辑框_手机总次数", Kind::Edit, 73, 70, 119, 19, "0", "图片框2"},
  {R, "标签8", Kind::Label, 15, 91, 60, 19, "已完成", "图片框1"},
  {R, "标签13", Kind::Label, 15, 91, 60, 19, "已完成", "图片框2"},
  {R, "编辑框_pc已完成", Kind::Edit, 73, 91, 119, 19, "0", "图片框1"},
  {R, "编辑框_手机已完成", Kind::Edit, 73, 91, 119, 19, "0", "图片框2"},
  {R, "标签9", Kind::Label, 16, 112, 60, 19, "已检测到", "图片框1"},
  {R, "标签12", Kind::Label, 16, 112, 60, 19, "已检测到", "图片框2"},
  {R, "编辑框_已检测", Kind::Edit, 73, 112, 119, 19, "0", "图片框1"},
  {R, "编辑框_手机检测到", Kind::Edit, 73, 112, 119, 19, "0", "图片框2"},
  {R, "标签10", Kind::Label, 16, 132, 60, 19, "已用时间", "图片框1"},
  {R, "标签4", Kind::Label, 16, 132, 60, 19, "已用时间", "图片框2"},
  {R, "编辑框_已用时间", Kind::Edit, 73, 132, 119, 19, "00时00分00秒", "图片框1"},
  {R, "编辑框_手机已用时", Kind::Edit, 73, 132, 119, 19, "00时00分00秒", "图片框2"},
  {R, "标签11", Kind::Label, 16, 153, 60, 19, "剩余时间", "图片框1"},
  {R, "标签3", Kind::Label, 16, 153, 60, 19, "剩余时间", "图片框2"},
  {R, "编辑框_剩余时间", Kind::Edit, 73, 152, 119, 19, "00时00分00秒", "图片框1"},
  {R, "编辑框_手机剩余时间", Kind::Edit, 73, 152, 119, 19, "00时00分00秒", "图片框2"},
  {R, "超级按钮1", Kind::Button, 17, 175, 48, 32, "减速", "图片框1"},
  {R, "超级按钮11", Kind::Button, 17, 175, 48, 32, "减速", "图片框2"},
  {R, "编辑框_pc线程", Kind::Edit, 65, 175, 79, 32, "10", "图片框1"},
  {R, "编辑框_手机线程数", Kind::Edit, 65, 175, 79, 32, "10", "图片框2"},
  {R, "超级按钮2", Kind::Button, 142, 175, 48, 32, "加速", "图片框1"},
  {R, "超级按钮10", Kind::Button, 142, 175, 48, 32, "加速", "图片框2"},
  {R, "超级按钮_pc开始", Kind::Button, 14, 216, 95, 31, "开 始", "图片框1"},
  {R, "超级按钮_手机开始", Kind::Button, 14, 216, 95, 31, "开 始", "图片框2"},
  {R, "超级按钮4", Kind::Button, 116, 216, 95, 31, "停 止", "图片框1"},
  {R, "超级按钮_手机停止", Kind::Button, 116, 216, 95, 31, "停 止", "图片框2"},
  {R, "超级按钮_pc上传", Kind::Button, 14, 252, 95, 31, "上 传", "图片框1"},
  {R, "超级按钮_手机上传", Kind::Button, 14, 252, 95, 31, "上 传", "图片框2"},
  {R, "超级按钮_pc导出", Kind::Button, 118, 253, 95, 31, "导 出", "图片框1"},
  {R, "超级按钮_手机导出", Kind::Button, 118, 253, 95, 31, "导 出", "图片框2"},
  {R, "高级选择夹1", Kind::Tab, 264, 16, 616, 592, "", nullptr},
  {R, "超级列表框_pc结果", Kind::List, 8, 32, 592, 552, "", "高级选择夹1"},
  {R, "超级列表框_手机结果", Kind::List, 8, 32, 592, 552, "", "高级选择夹1"},
  {R, "超级列表框_失败", Kind::FailedList, 8, 32, 592, 513, "", "高级选择夹1"},
  {R, "超级按钮_重查失败", Kind::Button, 505, 553, 95, 31, "重查失败", "高级选择夹1"},
  {R, "超级列表框_历史", Kind::Columns, 8, 32, 592, 130, "", "高级选择夹1"},
  {R, "超级列表框_历史关键词", Kind::Columns, 8, 168, 592, 158, "", "高级选择夹1"},
  {R, "标签_竞争对手", Kind::Label, 8, 332, 84, 26, "竞争对手域名", "高级选择夹1"},
  {R, "编辑框_竞争对手", Kind::Edit, 94, 332, 190, 26, "", "高级选择夹1"},
  {R, "超级按钮_关注", Kind::Button, 290, 332, 60, 26, "关注", "高级选择夹1"},
  {R, "超级按钮_取消关注", Kind::Button, 356, 332, 80, 26, "取消关注", "高级选择夹1"},
  {R, "超级按钮_竞争对手", Kind::Button, 505, 332, 95, 26, "竞争对手", "高级选择夹1"},
  {R, "图表_排名", Kind::Chart, 8, 364, 592, 183, nullptr, "高级选择夹1"},
  {R, "标签_历史", Kind::Label, 8, 553, 262, 31, "", "高级选择夹1"},
  {R, "超级按钮_达标报表", Kind::Button, 280, 553, 110, 31, "导出达标报表", "高级选择夹1"},
  {R, "超级按钮_导出CSV", Kind::Button, 400, 553, 95, 31, "导出CSV", "高级选择夹1"},
  {R, "超级按钮_删除记录", Kind::Button, 505, 553, 95, 31, "删除", "高级选择夹1"},
};
// clang-format on

struct WindowSize {
  WindowId window;
  int width, height;
};
// Sizes without the window frame, since QWidget::size() leaves it out. In the Rank window the tab
// widget ends at 264 + 616 = 880, which leaves 14 of the 894 pixels to its right.
const WindowSize kWindowSizes[] = {{L, 318, 392}, {K, 359, 357}, {P, 302, 304}, {R, 894, 648}};

// Widget names and texts in this file are UTF-8 literals and go through here for Qt calls; names
// handed to controls() go through gbk() instead.
QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Checks the widget's class and the state its kind must start in. A failed ASSERT returns from
// this function only, so the caller still goes on to compare the place and the text of the same
// row.
void expectKind(QWidget* widget, Kind kind, const char* name) {
  SCOPED_TRACE(name);
  switch (kind) {
    case Kind::Label: {
      auto* label = qobject_cast<QLabel*>(widget);
      ASSERT_TRUE(label);
      EXPECT_TRUE(label->pixmap().isNull());
      break;
    }
    case Kind::Edit:
    case Kind::Masked: {
      auto* edit = qobject_cast<QLineEdit*>(widget);
      ASSERT_TRUE(edit);
      // One comparison serves both kinds: for Edit both sides must be false, for Masked both must
      // be true.
      EXPECT_EQ(edit->echoMode() == QLineEdit::Password, kind == Kind::Masked);
      break;
    }
    case Kind::Button:
      ASSERT_TRUE(qobject_cast<QAbstractButton*>(widget));
      // A QCheckBox is a QAbstractButton as well and would pass the cast above, so it is ruled out
      // here.
      EXPECT_FALSE(qobject_cast<QCheckBox*>(widget));
      break;
    case Kind::PictureButton: {
      auto* button = qobject_cast<QToolButton*>(widget);
      ASSERT_TRUE(button);
      EXPECT_FALSE(button->icon().isNull());
      EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
      break;
    }
    case Kind::Check: {
      auto* box = qobject_cast<QCheckBox*>(widget);
      ASSERT_TRUE(box);
      // The Check rows are the four boxes of the Pattern window, and each of them starts ticked.
      EXPECT_TRUE(box->isChecked());
      break;
    }
    case Kind::Picture: {
      auto* picture = qobject_cast<QLabel*>(widget);
      ASSERT_TRUE(picture);
      EXPECT_FALSE(picture->pixmap().isNull());
      break;
    }
    case Kind::Progress: {
      auto* bar = qobject_cast<QProgressBar*>(widget);
      ASSERT_TRUE(bar);
      EXPECT_EQ(bar->minimum(), 0);
      EXPECT_EQ(bar->maximum(), 100);
      // A new QProgressBar holds -1 until it is given a value, so 0 shows that the bar was really
      // set to its start.
      EXPECT_EQ(bar->value(), 0);
      break;
    }
    case Kind::Tab: {
      auto* tabs = qobject_cast<QTabWidget*>(widget);
      ASSERT_TRUE(tabs);
      // The titles are read by index below, so the count has to hold first. The third title
      // carries the number of failed keywords, 0 in a fresh window.
      ASSERT_EQ(tabs->count(), 4);
      EXPECT_EQ(tabs->tabText(0), q("百度PC"));
      EXPECT_EQ(tabs->tabText(1), q("百度手机"));
      EXPECT_EQ(tabs->tabText(2), q("检测失败 (0)"));
      EXPECT_EQ(tabs->tabText(3), q("历史记录"));
      break;
    }
    case Kind::List:
    case Kind::FailedList: {
      auto* view = qobject_cast<QTableView*>(widget);
      ASSERT_TRUE(view);
      const bool failed = kind == Kind::FailedList;
      // `titles` and `widths` run in parallel and must keep the same length, because the loop
      // indexes both by the size of `titles`. Either set of widths adds up to 550 (250 + 90 + 150
      // + 60, or 250 + 150 + 150), within the 592 pixels of the list.
      const std::vector<const char*> titles = failed
                                                  ? std::vector<const char*>{"关键词", "引擎", "原因", "次数"}
                                                  : std::vector<const char*>{"关键词", "排名", "详情"};
      const std::vector<int> widths =
          failed ? std::vector<int>{250, 90, 150, 60} : std::vector<int>{250, 150, 150};
      // Fatal, since the loop would otherwise ask for headings and widths of columns that may not
      // exist.
      ASSERT_EQ(view->model()->columnCount(), int(titles.size()));
      for (std::size_t column = 0; column < titles.size(); ++column) {
        EXPECT_EQ(view->model()->headerData(int(column), Qt::Horizontal).toString(), q(titles[column]));
        EXPECT_EQ(view->columnWidth(int(column)), widths[column]);
      }
      break;
    }
    case Kind::Columns:
      ASSERT_TRUE(qobject_cast<QTableView*>(widget));
      break;
    case Kind::Chart:
      ASSERT_TRUE(qobject_cast<PositionChart*>(widget));
      break;
  }
}

// Tries the classes that have a text in turn; check boxes and tool buttons are read as
// QAbstractButton. Any other widget gives a null QString, which compares equal to the "" in the
// table.
QString widgetText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  return {};
}

TEST_F(GuiTest, EveryControlHasItsDesignedNameKindPlaceAndText) {
  // The windows are loaded up front because the table rows look each one up again by its id.
  for (WindowId id : {L, K, P, R}) controls().loadWindow(id, false);
  for (const auto& expected : kControls) {
    SCOPED_TRACE(expected.name);
    DesignedWindow* window = controls().window(expected.window);
    ASSERT_TRUE(window);
    QWidget* container = window;
    if (expected.container) {
      // Containers are looked up by name in the whole window, so a panel named in the table must
      // have a name of its own there.
      container = window->findChild<QWidget*>(q(expected.container));
      ASSERT_TRUE(container);
    }
    // Names repeat across a window's panels, so look inside the container.
    QWidget* widget = nullptr;
    // The search goes down through nested widgets and the last match wins. A row without a
    // container therefore needs a name that occurs once in its window; a row such as 标签1 of the
    // Rank window has to name its panel.
    for (QWidget* candidate : container->findChildren<QWidget*>(q(expected.name))) {
      if (candidate != container) widget = candidate;
    }
    ASSERT_TRUE(widget);
    expectKind(widget, expected.kind, expected.name);
    // mapTo() adds up the offsets of the widgets in between. A list on a tab page is thus measured
    // from the tab widget itself, tab bar included, although its own pos() counts from the page.
    EXPECT_EQ(QRect(widget->mapTo(container, QPoint(0, 0)), widget->size()),
              QRect(expected.x, expected.y, expected.width, expected.height));
    if (expected.text) {
      EXPECT_EQ(widgetText(widget), q(expected.text));
    }
  }
  for (const auto& size : kWindowSizes) {
    DesignedWindow* window = controls().window(size.window);
    EXPECT_EQ(window->size(), QSize(size.width, size.height));
    EXPECT_EQ(window->windowTitle(), q("Zelvoran"));
    // For a top-level window pos() includes the frame, unlike size() above.
    EXPECT_EQ(window->pos(), QPoint(50, 50));
  }
  // Both lists sit on their own tab page, the PC list first.
  auto* tabs = controls().window(R)->findChild<QTabWidget*>(q("高级选择夹1"));
  // The table can't tell the pages apart: it measures from the tab widget, and the lists of
  // different pages share the place 8, 32. Looking inside each page ties a control to its tab.
  EXPECT_TRUE(tabs->widget(0)->findChild<QTableView*>(q("超级列表框_pc结果")));
  EXPECT_TRUE(tabs->widget(1)->findChild<QTableView*>(q("超级列表框_手机结果")));
  EXPECT_TRUE(tabs->widget(2)->findChild<QTableView*>(q("超级列表框_失败")));
  EXPECT_TRUE(tabs->widget(3)->findChild<QTableView*>(q("超级列表框_历史")));
  EXPECT_TRUE(tabs->widget(3)->findChild<PositionChart*>(q("图表_排名")));
  // The file dialogs are controls without a widget.
  EXPECT_TRUE(controls().controlExists(K, gbk("通用对话框1")));
  EXPECT_TRUE(controls().controlExists(R, gbk("通用对话框1")));
  // The same name must be unknown in the Login window, which shows that the lookup goes by window
  // and name together.
  EXPECT_FALSE(controls().controlExists(L, gbk("通用对话框1")));
}

TEST_F(GuiTest, RankButtonsStartBlueAndTakeANewBackground) {
  controls().loadWindow(R, false);
  // A sample from both panels and from the history page, so that the start colour is seen on more
  // than one container.
  for (const char* button : {"超级按钮_pc开始", "超级按钮4", "超级按钮_手机导出", "超级按钮11",
                             "超级按钮_导出CSV", "超级按钮_删除记录", "超级按钮_达标报表"}) {
    EXPECT_EQ(controls().backgroundColour(R, gbk(button)), kButtonBlue) << button;
  }
  const std::string start = gbk("超级按钮_pc开始");
  controls().setBackgroundColour(R, start, kButtonGrey);
  // Disabling comes after the colour is set, so the checks below also show that it leaves the
  // colour alone.
  controls().setDisabled(R, start, true);
  EXPECT_EQ(controls().backgroundColour(R, start), kButtonGrey);
  EXPECT_TRUE(controls().disabled(R, start));
  // The button with the same part in the other panel must keep its own colour.
  EXPECT_EQ(controls().backgroundColour(R, gbk("超级按钮_手机开始")), kButtonBlue);
}

// A run that ends with failed keywords says so in the percent label, whole: the label reaches left into
// the room its panel leaves it, and a percent puts it back in its designed box.
TEST_F(GuiTest, ThePercentLabelShowsTheFinishedTextWhole) {
  controls().loadWindow(R, false);
  // The box both labels have in kControls, measured from their panels. Its right() is 146 + 66 - 1
  // = 211, as QRect counts the last pixel inside.
  const QRect designed(146, 34, 66, 16);
  for (const char* name : {"标签百分", "标签百分2"}) {
    SCOPED_TRACE(name);
    auto* label = controls().window(R)->findChild<QLabel*>(q(name));
    ASSERT_TRUE(label);
    // One, two and four digits make the text longer from step to step, with no reset between, so
    // the label must also grow from an already widened state.
    for (const int failed : {3, 12, 1234}) {
      const std::string text = finishedPercentText(failed);
      controls().setText(R, gbk(name), text);
      EXPECT_EQ(label->text(), toQString(text));
      // Measured with the label's own font, so the check holds whatever font the machine supplies.
      EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << failed;
      // The right edge stays at 211, so extra width can only come from moving the left edge.
      EXPECT_EQ(label->geometry().right(), designed.right());
      // 进度 starts at 18 and is 32 wide, so x = 50 is the first free pixel. From there to 211 the
      // text has at most 162 pixels, against 66 in the designed box.
      EXPECT_GE(label->x(), 18 + 32) << "over the label \"进度\"";
    }
    // An ordinary percent after the widest text must restore the whole box, position and width
    // alike.
    controls().setText(R, gbk(name), "100%");
    EXPECT_EQ(label->geometry(), designed);
  }
}

}  // namespace
}  // namespace zv
