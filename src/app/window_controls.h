#pragma once
// The controls the handlers address, one struct per window, named by what they are for. Each holds the
// control's design name (code page 936), so that a design name is written in one place only.
#include <array>
#include <string>

#include "app/controls.h"
#include "state/app_state.h"

namespace zv {

struct LoginWindowControls {
  std::string userNameBox;
  std::string passwordBox;  // input masked
  std::string loginButton;
};

struct KeywordWindowControls {
  std::string exportButton;   // "导出"
  std::string patternButton;  // "在线下载": opens the PatternWindow
  std::string importButton;   // "导入TXT"
  std::string confirmButton;  // "确 定": opens the RankWindow
  std::string countBox;       // the size of the keyword list
  std::string fileDialog;     // import and export

  // The four buttons in design order, disabled together while the window is busy.
  std::array<const std::string*, 4> buttons() const {
    return {&exportButton, &patternButton, &importButton, &confirmButton};
  }
};

struct PatternWindowControls {
  std::string mainBox;              // 【主词】
  std::string regionMainBox;        // 【地区】【主词】
  std::string mainSuffixBox;        // 【主词】【词尾】
  std::string regionMainSuffixBox;  // 【地区】【主词】【词尾】
  std::string confirmButton;
};

// The controls of one engine's panel on the RankWindow.
struct RankPanel {
  std::string startButton;
  std::string stopButton;
  std::string uploadButton;
  std::string exportButton;
  std::string slowerButton;  // thread count -1
  std::string fasterButton;  // thread count +1
  std::string threadBox;
  std::string totalBox;
  std::string completedBox;
  std::string detectedBox;
  std::string elapsedBox;
  std::string remainingBox;
  std::string progressBar;
  std::string percentLabel;
};

struct RankWindowControls {
  RankPanel pcPanel;  // the engines' panels, in slot order
  RankPanel mobilePanel;
  std::string pcList;
  std::string mobileList;
  std::string fileDialog;     // both result exports
  std::string uploadCaption;  // the upload buttons' designed text, shown again once an upload is answered
  std::string tabControl;     // the pages of the lists
  std::string failedList;     // "检测失败": the keywords whose checks did not end final
  std::string recheckButton;  // "重查失败": checks the failed keywords again
  int failedPage = 2;         // the tab page of the failed list
  // "历史记录": the journal's runs, the keywords of the run shown, one keyword's chart.
  std::string historyRunList;       // newest first
  std::string historyKeywordList;   // the run's keywords against the run before
  std::string historyChart;         // a keyword's best position over the runs
  std::string historyNote;          // what the page has to say: the journal is off, no runs yet
  std::string historyExportButton;  // "导出CSV"
  std::string historyDeleteButton;  // "删除"
  std::string historyReportButton;  // "导出达标报表": the 达标 report of a range of days
  int historyPage = 3;
  std::string historyViewButton;      // "竞争对手" / "关键词": what the middle list shows
  std::string historyCompetitorBox;   // the host of a competitor to follow or stop following
  std::string historyFollowButton;    // "关注"
  std::string historyUnfollowButton;  // "取消关注"

  const RankPanel& panel(EngineKind engine) const {
    return *std::array{&pcPanel, &mobilePanel}[engineSlot(engine)];
  }
  const std::string& list(EngineKind engine) const { return engineTraits(engine).resultList; }
};

// A RankWindow panel button enabled in its designed blue, or disabled in grey.
void setPanelButtonEnabled(Controls& controls, const std::string& button, bool enabled);

const LoginWindowControls& loginWindowControls();
const KeywordWindowControls& keywordWindowControls();
const PatternWindowControls& patternWindowControls();
const RankWindowControls& rankWindowControls();

}  // namespace zv
