/*
 * Maps each role a handler addresses to its control's name in code page 936, through one static
 * table per window that is built on the first call and handed out by const reference. The names
 * must equal those window_design.cpp gives the same window. The braces fill the structs by
 * position.
 */
#include "app/window_controls.h"

#include "support/text_codec.h"

namespace zv {

void setPanelButtonEnabled(Controls& controls, const std::string& button, bool enabled) {
  controls.setDisabled(WindowId::Rank, button, !enabled);
  // Enabling restores kButtonBlue, the background rankWindow() designs its buttons with.
  controls.setBackgroundColour(WindowId::Rank, button, enabled ? kButtonBlue : kButtonGrey);
}

const LoginWindowControls& loginWindowControls() {
  static const LoginWindowControls controls{gbk("编辑框_用户名"), gbk("编辑框_密码"), gbk("超级按钮1")};
  return controls;
}

const KeywordWindowControls& keywordWindowControls() {
  static const KeywordWindowControls controls{gbk("超级按钮1"), gbk("超级按钮2"),         gbk("超级按钮3"),
                                              gbk("超级按钮4"), gbk("编辑框_查询词数量"), gbk("通用对话框1")};
  return controls;
}

const PatternWindowControls& patternWindowControls() {
  static const PatternWindowControls controls{gbk("选择框_1"), gbk("选择框_2"), gbk("选择框_4"),
                                              gbk("选择框_7"), gbk("超级按钮1")};
  return controls;
}

const RankWindowControls& rankWindowControls() {
  // Order follows RankWindowControls: two swapped strings still compile but address the wrong
  // control. The 2 and 3 are 0-based tab pages and must equal the tabPage values set in
  // rankWindow().
  static const RankWindowControls controls{
      {gbk("超级按钮_pc开始"), gbk("超级按钮4"), gbk("超级按钮_pc上传"), gbk("超级按钮_pc导出"),
       gbk("超级按钮1"), gbk("超级按钮2"), gbk("编辑框_pc线程"), gbk("编辑框_pc总次数"),
       gbk("编辑框_pc已完成"), gbk("编辑框_已检测"), gbk("编辑框_已用时间"), gbk("编辑框_剩余时间"),
       gbk("进度条1"), gbk("标签百分")},
      {gbk("超级按钮_手机开始"), gbk("超级按钮_手机停止"), gbk("超级按钮_手机上传"), gbk("超级按钮_手机导出"),
       gbk("超级按钮11"), gbk("超级按钮10"), gbk("编辑框_手机线程数"), gbk("编辑框_手机总次数"),
       gbk("编辑框_手机已完成"), gbk("编辑框_手机检测到"), gbk("编辑框_手机已用时"),
       gbk("编辑框_手机剩余时间"), gbk("进度条2"), gbk("标签百分2")},
      engineTraits(EngineKind::Pc).resultList,
      engineTraits(EngineKind::Mobile).resultList,
      gbk("通用对话框1"),
      gbk("上 传"),
      gbk("高级选择夹1"),
      gbk("超级列表框_失败"),
      gbk("超级按钮_重查失败"),
      2,
      gbk("超级列表框_历史"),
      gbk("超级列表框_历史关键词"),
      gbk("图表_排名"),
      gbk("标签_历史"),
      gbk("超级按钮_导出CSV"),
      gbk("超级按钮_删除记录"),
      gbk("超级按钮_达标报表"),
      3,
      gbk("超级按钮_竞争对手"),
      gbk("编辑框_竞争对手"),
      gbk("超级按钮_关注"),
      gbk("超级按钮_取消关注")};
  return controls;
}

}  // namespace zv
