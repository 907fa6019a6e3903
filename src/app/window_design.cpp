/*
 * Builds the layout of the four windows as plain data: a function per window appends its controls
 * through Builder, and windowDesign() keeps the finished designs in one static array for the rest
 * of the program. Positions are relative to the container, so a control's container and tab page
 * are set after it is added, singly or in a loop over the controls just appended. The order of the
 * add calls is the tab order, and the loops depend on it too. Names are converted to code page 936
 * on the way in, and window_controls.cpp repeats them for the handlers.
 */
#include "app/window_design.h"

#include <array>
#include <utility>

#include "support/text_codec.h"

namespace zv {
namespace {

struct Builder {
  WindowDesign design;

  // Appends a control and returns a reference to it, so that the caller can set the less common
  // fields, such as picture or ticked. The reference holds only until the next add, as push_back
  // may move the elements: finish with one control before adding another.
  ControlDesign& add(ControlKind kind, std::string_view name, int x, int y, int width, int height,
                     std::string_view text = {}) {
    ControlDesign control;
    control.name = gbk(name);
    control.kind = kind;
    control.x = x;
    control.y = y;
    control.width = width;
    control.height = height;
    control.text = gbk(text);
    design.controls.push_back(std::move(control));
    return design.controls.back();
  }
};

// The position is left at the default of WindowDesign, 50, 50, for each window.
WindowDesign startWindow(WindowId id, int width, int height) {
  WindowDesign design;
  design.id = id;
  design.caption = "Zelvoran";
  design.width = width;
  design.height = height;
  return design;
}

WindowDesign loginWindow() {
  Builder b{startWindow(WindowId::Login, 318, 392)};
  b.add(ControlKind::Picture, "图片框1", 85, 11, 148, 100).picture = ":/zelvoran/logo.png";
  b.add(ControlKind::EditBox, "编辑框_用户名", 75, 137, 168, 32);
  b.add(ControlKind::MaskedEditBox, "编辑框_密码", 75, 195, 168, 32);
  b.add(ControlKind::PictureButton, "超级按钮1", 73, 253, 172, 45).picture = ":/zelvoran/login_button.png";
  b.add(ControlKind::Label, "标签1", 119, 324, 80, 24, "V1.0");
  // The design is a member of a local, not a local itself, so without std::move the return would
  // copy it.
  return std::move(b.design);
}

WindowDesign keywordWindow() {
  Builder b{startWindow(WindowId::Keyword, 359, 357)};
  b.add(ControlKind::Picture, "图片框1", 109, 16, 136, 33).picture = ":/zelvoran/logo_wide.png";
  b.add(ControlKind::Label, "标签1", 21, 80, 312, 24, "Morlith");
  b.add(ControlKind::Label, "标签2", 66, 129, 64, 31, "设置上限");
  b.add(ControlKind::EditBox, "编辑框1", 130, 129, 151, 31, "500000");
  b.add(ControlKind::Label, "标签3", 66, 174, 64, 31, "检测词数");
  b.add(ControlKind::EditBox, "编辑框_查询词数量", 130, 174, 111, 31);
  b.add(ControlKind::Button, "超级按钮1", 240, 174, 41, 31, "导出");
  b.add(ControlKind::Button, "超级按钮2", 80, 216, 91, 31, "在线下载");
  b.add(ControlKind::Button, "超级按钮3", 172, 216, 96, 31, "导入TXT");
  b.add(ControlKind::Button, "超级按钮4", 80, 256, 187, 42, "确 定");
  // It takes no room in the window, but needs its entry so that findControlDesign() can find it by
  // name.
  b.add(ControlKind::FileDialog, "通用对话框1", 0, 0, 0, 0);
  return std::move(b.design);
}

WindowDesign patternWindow() {
  Builder b{startWindow(WindowId::Pattern, 302, 304)};
  b.add(ControlKind::Label, "标签1", 16, 13, 256, 24, "请选择下载的组合");
  // All four combinations start ticked. The numbers in the names skip from 2 to 4 and 7;
  // patternWindowControls() uses the same names, so renumbering here means renumbering there.
  b.add(ControlKind::CheckBox, "选择框_1", 22, 58, 240, 24, "【主词】").ticked = true;
  b.add(ControlKind::CheckBox, "选择框_2", 22, 95, 240, 24, "【地区】【主词】").ticked = true;
  b.add(ControlKind::CheckBox, "选择框_4", 22, 132, 240, 24, "【主词】【词尾】").ticked = true;
  b.add(ControlKind::CheckBox, "选择框_7", 22, 170, 240, 24, "【地区】【主词】【词尾】").ticked = true;
  b.add(ControlKind::PictureButton, "超级按钮1", 64, 213, 187, 42, "超级按钮").picture =
      ":/zelvoran/confirm_button.png";
  return std::move(b.design);
}

// Names of one engine panel's controls, PC first, in the panel's layout order.
struct PanelNames {
  const char* icon;
  int iconWidth, iconHeight;
  const char* picture;
  // addPanel() gives each index a fixed role, such as 4 for the progress bar and 18 for the start
  // button. A list with fewer than 22 names still compiles, but leaves null pointers at the end
  // that cannot become a string_view.
  std::array<const char*, 22> controls;
  const char* engineText;
};

void addPanel(Builder& b, std::string_view panel, int y, const PanelNames& n) {
  b.add(ControlKind::Panel, panel, 16, y, 230, 289).picture = ":/zelvoran/panel.png";
  const std::string container = gbk(panel);
  // Taken after the panel itself is added, so that the loop at the end puts the icon and the 22
  // controls into the panel while the panel stays in the window.
  const std::size_t first = b.design.controls.size();
  b.add(ControlKind::Picture, n.icon, 81, 4, n.iconWidth, n.iconHeight).picture = n.picture;
  const auto& c = n.controls;
  b.add(ControlKind::Label, c[0], 48, 8, 32, 24, "百度");
  b.add(ControlKind::Label, c[1], 120, 8, 32, 24, n.engineText);
  b.add(ControlKind::Label, c[2], 18, 29, 32, 24, "进度");
  // The percent starts where designed; the longer "完成（N个失败）" reaches left toward "进度".
  b.add(ControlKind::Label, c[3], 146, 34, 66, 16, "0%").roomLeft = 96;
  b.add(ControlKind::ProgressBar, c[4], 18, 51, 174, 16);
  b.add(ControlKind::Label, c[5], 16, 69, 60, 19, "总次数");
  b.add(ControlKind::EditBox, c[6], 73, 70, 119, 19, "0");
  b.add(ControlKind::Label, c[7], 15, 91, 60, 19, "已完成");
  b.add(ControlKind::EditBox, c[8], 73, 91, 119, 19, "0");
  b.add(ControlKind::Label, c[9], 16, 112, 60, 19, "已检测到");
  b.add(ControlKind::EditBox, c[10], 73, 112, 119, 19, "0");
  b.add(ControlKind::Label, c[11], 16, 132, 60, 19, "已用时间");
  b.add(ControlKind::EditBox, c[12], 73, 132, 119, 19, "00时00分00秒");
  b.add(ControlKind::Label, c[13], 16, 153, 60, 19, "剩余时间");
  b.add(ControlKind::EditBox, c[14], 73, 152, 119, 19, "00时00分00秒");
  b.add(ControlKind::Button, c[15], 17, 175, 48, 32, "减速");
  b.add(ControlKind::EditBox, c[16], 65, 175, 79, 32, "10");
  b.add(ControlKind::Button, c[17], 142, 175, 48, 32, "加速");
  b.add(ControlKind::Button, c[18], 14, 216, 95, 31, "开 始");
  b.add(ControlKind::Button, c[19], 116, 216, 95, 31, "停 止");
  b.add(ControlKind::Button, c[20], 14, 252, 95, 31, "上 传");
  b.add(ControlKind::Button, c[21], 118, 253, 95, 31, "导 出");
  // Every control from first on belongs to this panel, and its x and y count from the panel's
  // corner; that is why both engines can share one set of coordinates.
  for (std::size_t i = first; i < b.design.controls.size(); ++i) b.design.controls[i].container = container;
}

WindowDesign rankWindow() {
  Builder b{startWindow(WindowId::Rank, 894, 648)};
  addPanel(
      b, "图片框1", 16,
      {"图片框3",
       35,
       35,
       ":/zelvoran/engine_pc.png",
       {"标签5",           "标签6",     "标签1",           "标签百分",       "进度条1",       "标签7",
        "编辑框_pc总次数", "标签8",     "编辑框_pc已完成", "标签9",          "编辑框_已检测", "标签10",
        "编辑框_已用时间", "标签11",    "编辑框_剩余时间", "超级按钮1",      "编辑框_pc线程", "超级按钮2",
        "超级按钮_pc开始", "超级按钮4", "超级按钮_pc上传", "超级按钮_pc导出"},
       "电脑"});
  addPanel(b, "图片框2", 315,
           {"图片框5",
            31,
            32,
            ":/zelvoran/engine_mobile.png",
            {"标签16",
             "标签15",
             "标签18",
             "标签百分2",
             "进度条2",
             "标签14",
             "编辑框_手机总次数",
             "标签13",
             "编辑框_手机已完成",
             "标签12",
             "编辑框_手机检测到",
             "标签4",
             "编辑框_手机已用时",
             "标签3",
             "编辑框_手机剩余时间",
             "超级按钮11",
             "编辑框_手机线程数",
             "超级按钮10",
             "超级按钮_手机开始",
             "超级按钮_手机停止",
             "超级按钮_手机上传",
             "超级按钮_手机导出"},
            "手机"});
  b.add(ControlKind::TabControl, "高级选择夹1", 264, 16, 616, 592);
  // The index of a caption is the tabPage its controls carry: 0 and 1 the result lists, 2 the
  // failed checks, 3 the history.
  b.design.tabPages = {gbk("百度PC"), gbk("百度手机"), gbk("检测失败 (0)"), gbk("历史记录")};
  const std::string tab = gbk("高级选择夹1");
  auto& pcList = b.add(ControlKind::ResultList, "超级列表框_pc结果", 8, 32, 592, 552);
  pcList.container = tab;
  // The columns stay empty for both result lists, which stands for those of resultListColumns().
  pcList.tabPage = 0;
  auto& mobileList = b.add(ControlKind::ResultList, "超级列表框_手机结果", 8, 32, 592, 552);
  mobileList.container = tab;
  mobileList.tabPage = 1;
  // The failed checks: a shorter list, with the button that checks them again below it on the right.
  auto& failedList = b.add(ControlKind::ResultList, "超级列表框_失败", 8, 32, 592, 513);
  failedList.container = tab;
  failedList.tabPage = 2;
  failedList.columns = {{gbk("关键词"), 250}, {gbk("引擎"), 90}, {gbk("原因"), 150}, {gbk("次数"), 60}};
  auto& recheck = b.add(ControlKind::Button, "超级按钮_重查失败", 505, 553, 95, 31, "重查失败");
  recheck.container = tab;
  recheck.tabPage = 2;
  // The history: the runs above, the keywords of the run shown below them, one keyword's chart below
  // those, and a line at the foot with what the page has to say and the run's buttons.
  auto& runs = b.add(ControlKind::ResultList, "超级列表框_历史", 8, 32, 592, 130);
  // The widths add up to 530, within the list's 592.
  runs.columns = {{gbk("开始时间"), 140}, {gbk("引擎"), 70}, {gbk("关键词数"), 70}, {gbk("排名数"), 60},
                  {gbk("失败数"), 60},    {gbk("状态"), 60}, {gbk("上词率"), 70}};
  // The middle list holds the run's keywords, or its competitor table once "竞争对手" is pressed; below
  // it, the box and buttons that name a competitor or stop following one.
  auto& keywords = b.add(ControlKind::ResultList, "超级列表框_历史关键词", 8, 168, 592, 158);
  keywords.columns = {{gbk("关键词"), 150},      {gbk("结果"), 60}, {gbk("排名"), 90},
                      {gbk("最好排名"), 70},     {gbk("变化"), 50}, {gbk("达标"), 45},
                      {gbk("本月达标天数"), 100}};
  b.add(ControlKind::Label, "标签_竞争对手", 8, 332, 84, 26, "竞争对手域名");
  b.add(ControlKind::EditBox, "编辑框_竞争对手", 94, 332, 190, 26);
  b.add(ControlKind::Button, "超级按钮_关注", 290, 332, 60, 26, "关注");
  b.add(ControlKind::Button, "超级按钮_取消关注", 356, 332, 80, 26, "取消关注");
  b.add(ControlKind::Button, "超级按钮_竞争对手", 505, 332, 95, 26, "竞争对手");
  // The page is stacked with gaps of 6: runs 32 to 162, keywords 168 to 326, the competitor row
  // 332 to 358, the chart 364 to 547, the foot 553 to 584. A change of one height moves all that
  // is below it.
  b.add(ControlKind::Chart, "图表_排名", 8, 364, 592, 183);
  b.add(ControlKind::Label, "标签_历史", 8, 553, 262, 31);
  b.add(ControlKind::Button, "超级按钮_达标报表", 280, 553, 110, 31, "导出达标报表");
  b.add(ControlKind::Button, "超级按钮_导出CSV", 400, 553, 95, 31, "导出CSV");
  b.add(ControlKind::Button, "超级按钮_删除记录", 505, 553, 95, 31, "删除");
  // The 12 counts the controls added since the recheck button, from the list of runs to the delete
  // button. Adding one to the page means raising it: with 12 left as it is, the list of runs would
  // fall out of the tab control, and a number too high would pull the recheck button onto page 3.
  for (auto control = b.design.controls.end() - 12; control != b.design.controls.end(); ++control) {
    control->container = tab;
    control->tabPage = 3;
  }
  // Added after the loop, as it would otherwise be counted among the last 12 and given a tab page.
  b.add(ControlKind::FileDialog, "通用对话框1", 0, 0, 0, 0);
  // The RankWindow's buttons are designed blue.
  for (auto& control : b.design.controls) {
    if (control.kind == ControlKind::Button) control.background = kButtonBlue;
  }
  return std::move(b.design);
}

}  // namespace

const WindowDesign& windowDesign(WindowId window) {
  // The array is indexed by the value of WindowId, so its order must follow the enumerators. It is
  // built once, on the first call, and references into it stay valid afterwards.
  static const std::array<WindowDesign, 4> designs{loginWindow(), keywordWindow(), patternWindow(),
                                                   rankWindow()};
  return designs[static_cast<std::size_t>(window)];
}

// Compares the bytes of the names, so the caller passes the name in code page 936, as gbk() gives
// it. The first match wins, and names such as "超级按钮1" recur across windows, so the window is part
// of the key.
const ControlDesign* findControlDesign(WindowId window, std::string_view control) {
  for (const auto& design : windowDesign(window).controls) {
    if (design.name == control) return &design;
  }
  return nullptr;
}

const std::vector<ColumnDesign>& resultListColumns() {
  static const std::vector<ColumnDesign> columns{
      {gbk("关键词"), 250}, {gbk("排名"), 150}, {gbk("详情"), 150}};
  return columns;
}

const std::vector<WindowId>& allWindows() {
  static const std::vector<WindowId> windows{WindowId::Login, WindowId::Keyword, WindowId::Pattern,
                                             WindowId::Rank};
  return windows;
}

}  // namespace zv
