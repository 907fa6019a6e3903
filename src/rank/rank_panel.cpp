#include "rank/rank_panel.h"

#include "support/text_codec.h"

namespace zv {

namespace {

RankPanel pcPanel() {
  return {gbk("超级按钮_pc开始"), gbk("超级按钮4"),     gbk("超级按钮_pc上传"), gbk("超级按钮_pc导出"),
          gbk("超级按钮1"),       gbk("超级按钮2"),     gbk("编辑框_pc线程"),   gbk("编辑框_pc总次数"),
          gbk("编辑框_pc已完成"), gbk("编辑框_已检测"), gbk("编辑框_已用时间"), gbk("编辑框_剩余时间"),
          gbk("进度条1"),         gbk("标签百分")};
}

RankPanel mobilePanel() {
  return {gbk("超级按钮_手机开始"), gbk("超级按钮_手机停止"), gbk("超级按钮_手机上传"),
          gbk("超级按钮_手机导出"), gbk("超级按钮11"),        gbk("超级按钮10"),
          gbk("编辑框_手机线程数"), gbk("编辑框_手机总次数"), gbk("编辑框_手机已完成"),
          gbk("编辑框_手机检测到"), gbk("编辑框_手机已用时"), gbk("编辑框_手机剩余时间"),
          gbk("进度条2"),           gbk("标签百分2")};
}

}  // namespace

const RankPanel& rankPanel(EngineKind engine) {
  static const RankPanel pc = pcPanel();
  static const RankPanel mobile = mobilePanel();
  return engine == EngineKind::Pc ? pc : mobile;
}

}  // namespace zv
