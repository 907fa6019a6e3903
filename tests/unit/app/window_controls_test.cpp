/*
 * Checks the names by which the code reaches its controls against the window designs. A table
 * pairs each name with its window, kind and, where it matters, designed text; one loop looks them
 * all up. Further checks cover what the table leaves out: the upload caption, the container of
 * each engine's panel, and the tab page of the history controls. A renamed or moved control in a
 * design shows up here.
 */
#include "app/window_controls.h"

#include <gtest/gtest.h>

#include "app/window_design.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Each named control is the control of that kind the window's design holds, and its text is the one a
// person sees there.
TEST(WindowControls, EachNameIsADesignedControlOfItsKind) {
  // One expected control. The name is a pointer into the structures returned by the functions
  // below, so a failure refers to the very string the program uses.
  struct Case {
    WindowId window;
    const std::string* name;
    ControlKind kind;
    // An empty string differs from nullptr: "" demands that the designed text be empty, nullptr
    // skips the comparison.
    const char* text;  // designed text, or nullptr when it does not matter
  };
  const LoginWindowControls& login = loginWindowControls();
  const KeywordWindowControls& keyword = keywordWindowControls();
  const PatternWindowControls& pattern = patternWindowControls();
  const RankWindowControls& rank = rankWindowControls();
  // The controls that exist once are listed here; those that each engine has for itself are added
  // by the loop below.
  std::vector<Case> cases = {
      {WindowId::Login, &login.userNameBox, ControlKind::EditBox, nullptr},
      {WindowId::Login, &login.passwordBox, ControlKind::MaskedEditBox, nullptr},
      {WindowId::Login, &login.loginButton, ControlKind::PictureButton, nullptr},
      {WindowId::Keyword, &keyword.exportButton, ControlKind::Button, "导出"},
      {WindowId::Keyword, &keyword.patternButton, ControlKind::Button, "在线下载"},
      {WindowId::Keyword, &keyword.importButton, ControlKind::Button, "导入TXT"},
      {WindowId::Keyword, &keyword.confirmButton, ControlKind::Button, "确 定"},
      {WindowId::Keyword, &keyword.countBox, ControlKind::EditBox, ""},
      {WindowId::Keyword, &keyword.fileDialog, ControlKind::FileDialog, nullptr},
      {WindowId::Pattern, &pattern.mainBox, ControlKind::CheckBox, "【主词】"},
      {WindowId::Pattern, &pattern.regionMainBox, ControlKind::CheckBox, "【地区】【主词】"},
      {WindowId::Pattern, &pattern.mainSuffixBox, ControlKind::CheckBox, "【主词】【词尾】"},
      {WindowId::Pattern, &pattern.regionMainSuffixBox, ControlKind::CheckBox, "【地区】【主词】【词尾】"},
      {WindowId::Pattern, &pattern.confirmButton, ControlKind::PictureButton, nullptr},
      {WindowId::Rank, &rank.pcList, ControlKind::ResultList, nullptr},
      {WindowId::Rank, &rank.mobileList, ControlKind::ResultList, nullptr},
      {WindowId::Rank, &rank.fileDialog, ControlKind::FileDialog, nullptr},
      {WindowId::Rank, &rank.historyRunList, ControlKind::ResultList, nullptr},
      {WindowId::Rank, &rank.historyKeywordList, ControlKind::ResultList, nullptr},
      {WindowId::Rank, &rank.historyChart, ControlKind::Chart, nullptr},
      {WindowId::Rank, &rank.historyNote, ControlKind::Label, ""},
      {WindowId::Rank, &rank.historyExportButton, ControlKind::Button, "导出CSV"},
      {WindowId::Rank, &rank.historyDeleteButton, ControlKind::Button, "删除"},
      {WindowId::Rank, &rank.historyReportButton, ControlKind::Button, "导出达标报表"},
      {WindowId::Rank, &rank.historyViewButton, ControlKind::Button, "竞争对手"},
      {WindowId::Rank, &rank.historyCompetitorBox, ControlKind::EditBox, ""},
      {WindowId::Rank, &rank.historyFollowButton, ControlKind::Button, "关注"},
      {WindowId::Rank, &rank.historyUnfollowButton, ControlKind::Button, "取消关注"},
  };
  // Both panels must show the same kinds and texts under their own names. With 28 entries above
  // and 14 for each panel, the table ends with 56.
  for (const RankPanel* panel : {&rank.pcPanel, &rank.mobilePanel}) {
    const std::vector<Case> panelCases = {
        {WindowId::Rank, &panel->startButton, ControlKind::Button, "开 始"},
        {WindowId::Rank, &panel->stopButton, ControlKind::Button, "停 止"},
        {WindowId::Rank, &panel->uploadButton, ControlKind::Button, "上 传"},
        {WindowId::Rank, &panel->exportButton, ControlKind::Button, "导 出"},
        {WindowId::Rank, &panel->slowerButton, ControlKind::Button, "减速"},
        {WindowId::Rank, &panel->fasterButton, ControlKind::Button, "加速"},
        {WindowId::Rank, &panel->threadBox, ControlKind::EditBox, "10"},
        {WindowId::Rank, &panel->totalBox, ControlKind::EditBox, "0"},
        {WindowId::Rank, &panel->completedBox, ControlKind::EditBox, "0"},
        {WindowId::Rank, &panel->detectedBox, ControlKind::EditBox, "0"},
        {WindowId::Rank, &panel->elapsedBox, ControlKind::EditBox, "00时00分00秒"},
        {WindowId::Rank, &panel->remainingBox, ControlKind::EditBox, "00时00分00秒"},
        {WindowId::Rank, &panel->progressBar, ControlKind::ProgressBar, nullptr},
        {WindowId::Rank, &panel->percentLabel, ControlKind::Label, "0%"},
    };
    // The entries are copied out of a vector that ends with this pass. Their name pointers stay
    // good because they point into the panel, not into that vector.
    cases.insert(cases.end(), panelCases.begin(), panelCases.end());
  }
  for (const Case& c : cases) {
    // The lookup needs window and name together.
    const ControlDesign* design = findControlDesign(c.window, *c.name);
    // A missing design ends the test here, before the pointer is used. Names are in code page 936
    // and are turned into UTF-8 to be readable in the output.
    ASSERT_NE(design, nullptr) << gbkToUtf8(*c.name);
    EXPECT_EQ(design->kind, c.kind) << gbkToUtf8(*c.name);
    // This tests the pointer, not the length, so "" is still compared.
    if (c.text) {
      EXPECT_EQ(design->text, gbk(c.text)) << gbkToUtf8(*c.name);
    }
  }
  // An answered upload gives its button the designed text back.
  EXPECT_EQ(rank.uploadCaption, findControlDesign(WindowId::Rank, rank.pcPanel.uploadButton)->text);
  // One caption serves both panels, so it has to match either button.
  EXPECT_EQ(rank.uploadCaption, findControlDesign(WindowId::Rank, rank.mobilePanel.uploadButton)->text);
  // The panels are the two engines' own, in their places.
  EXPECT_EQ(findControlDesign(WindowId::Rank, rank.panel(EngineKind::Pc).progressBar)->container,
            gbk("图片框1"));
  // The progress bar stands for its whole panel: if panel() mixed up the engines, the bar would be
  // found in the other container.
  EXPECT_EQ(findControlDesign(WindowId::Rank, rank.panel(EngineKind::Mobile).progressBar)->container,
            gbk("图片框2"));
  // Pages count from 0, so 1 is the second page.
  EXPECT_EQ(findControlDesign(WindowId::Rank, rank.list(EngineKind::Mobile))->tabPage, 1);
  // The history's controls share its page, whose caption is the fourth.
  for (const std::string* name :
       {&rank.historyRunList, &rank.historyKeywordList, &rank.historyChart, &rank.historyNote,
        &rank.historyExportButton, &rank.historyDeleteButton, &rank.historyReportButton,
        &rank.historyViewButton, &rank.historyCompetitorBox, &rank.historyFollowButton,
        &rank.historyUnfollowButton}) {
    // Both the page and the container are compared, since a page number has meaning only within
    // its tab control.
    EXPECT_EQ(findControlDesign(WindowId::Rank, *name)->tabPage, rank.historyPage) << gbkToUtf8(*name);
    EXPECT_EQ(findControlDesign(WindowId::Rank, *name)->container, rank.tabControl) << gbkToUtf8(*name);
  }
  // at() throws for a page that does not exist, so a wrong number fails the test instead of
  // reading past the end. A negative one would become a huge index and throw as well.
  EXPECT_EQ(windowDesign(WindowId::Rank).tabPages.at(std::size_t(rank.historyPage)), gbk("历史记录"));
}

}  // namespace
}  // namespace zv
