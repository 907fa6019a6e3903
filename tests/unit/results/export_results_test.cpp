/*
 * Runs the export of one engine's result list against in-memory controls and real files in a
 * temporary folder. Each test fills the state with hits, queues the save dialog's answer, starts
 * the export, and then reads back the file and the messages shown. The answer has to be queued
 * before the export starts, because the dialog is answered during that call. The last test goes
 * through the bound buttons instead of calling the export directly.
 */
#include "results/export_results.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/result_handlers.h"
#include "platform/files.h"
#include "state/app_state.h"
#include "support/memory_controls.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// The window is loaded before each test because the export works on its controls. State, controls
// and folder are new for each test, so no rows or messages carry over.
class ExportResults : public ::testing::Test {
 protected:
  void SetUp() override { controls_.loadWindow(WindowId::Rank, false); }

  void addRow(EngineKind engine, const std::string& keyword, const BlockPositions& positions) {
    state_.run(engine).recordHit(keyword, positions);
  }

  // The user picks `fileName` in the save dialog and confirms.
  void exportTo(EngineKind engine, const std::string& fileName) {
    controls_.queueFileDialogAnswer(true, fileName);
    exportResults(controls_, state_, engine);
  }

  MemoryControls controls_;
  AppState state_;
  test::TempDir dir_;
};

TEST_F(ExportResults, EmptyListCreatesAnEmptyFile) {
  const std::string file = dir_.file("empty.txt");
  exportTo(EngineKind::Pc, file);
  // Existence is checked on its own, so the test does not lean on what reading an absent file
  // gives.
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(readWholeFile(file), "");
  EXPECT_EQ(controls_.messages(), std::vector<std::string>{gbk("导出完毕")});
}

TEST_F(ExportResults, WritesKeywordTabPositionsCrLfPerRowOfItsEngine) {
  addRow(EngineKind::Pc, gbk("北京 seo"), {1, 3});
  // A tab inside a keyword is written as it stands, so this row has two tabs and the positions
  // follow the last one.
  addRow(EngineKind::Pc, "with\ttab", {2});
  addRow(EngineKind::Pc, gbk("石家庄"), {10});
  addRow(EngineKind::Mobile, "mobile only", {4});
  const std::string file = dir_.file("pc.txt");
  exportTo(EngineKind::Pc, file);
  EXPECT_EQ(readWholeFile(file), gbk("北京 seo\t1,3\r\nwith\ttab\t2\r\n石家庄\t10\r\n"));
  EXPECT_EQ(controls_.messages(), std::vector<std::string>{gbk("导出完毕")});

  const std::string mobileFile = dir_.file("mobile.txt");
  exportTo(EngineKind::Mobile, mobileFile);
  EXPECT_EQ(readWholeFile(mobileFile), "mobile only\t4\r\n");
}

TEST_F(ExportResults, ReplacesALongerExistingFile) {
  const std::string file = dir_.file("old.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the export opens it. The 1000 bytes would show behind the short row if the export
  // did not truncate.
  std::ofstream(file, std::ios::binary) << std::string(1000, 'x');
  addRow(EngineKind::Mobile, "k", {1});
  exportTo(EngineKind::Mobile, file);
  EXPECT_EQ(readWholeFile(file), "k\t1\r\n");
}

TEST_F(ExportResults, BothButtonsShareTheDialogAndItsLastName) {
  const std::string file = dir_.file("shared.txt");
  exportTo(EngineKind::Pc, file);
  // The mobile export sets neither a name nor an extension, so the dialog offers the PC export's name.
  exportResults(controls_, state_, EngineKind::Mobile);  // the user cancels this time
  const auto requests = controls_.fileDialogRequests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.type, FileDialogKind::Save);
    EXPECT_EQ(request.filter, ".txt|*.txt");
    EXPECT_EQ(request.defaultExtension, "");
    EXPECT_FALSE(request.setFileName);
  }
  // The name is still there after the cancelled second dialog.
  EXPECT_EQ(controls_.dialogFileName(WindowId::Rank, gbk("通用对话框1")), file);
}

TEST_F(ExportResults, CancelWritesAndShowsNothing) {
  addRow(EngineKind::Pc, "k", {1});
  exportTo(EngineKind::Pc, dir_.file("first.txt"));
  controls_.clearMessages();
  // With the first file gone, a cancelled export that wrote to the remembered name would bring it
  // back and be noticed.
  std::filesystem::remove(dir_.file("first.txt"));

  controls_.queueFileDialogAnswer(false, dir_.file("other.txt"));
  exportResults(controls_, state_, EngineKind::Pc);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("first.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("other.txt")));
  EXPECT_TRUE(controls_.messages().empty());
}

TEST_F(ExportResults, UnwritableFileShowsFailure) {
  addRow(EngineKind::Pc, "k", {1});
  // The first path lacks its parent folder and the second is a folder itself.
  std::vector<std::string> cases = {dir_.file("missing-folder/out.txt"), dir_.path().string()};
#ifdef __linux__
  cases.push_back("/dev/full");  // opens, and fails the write
#endif
  for (const auto& file : cases) {
    controls_.clearMessages();
    exportTo(EngineKind::Pc, file);
    // Comparing the whole list also proves that no success message was shown beside the failure.
    EXPECT_EQ(controls_.messages(), std::vector<std::string>{gbk("导出失败")}) << file;
  }
}

TEST_F(ExportResults, EachPanelsButtonExportsItsOwnList) {
  // One binding serves both buttons. Both lists are filled before the first click, so a button
  // wired to the wrong engine would write the other row.
  bindResultHandlers(controls_, state_);
  addRow(EngineKind::Pc, "pc", {1});
  addRow(EngineKind::Mobile, "mobile", {2});
  const struct {
    const char* button;
    const char* file;
    const char* content;
  } cases[] = {{"超级按钮_pc导出", "pc.txt", "pc\t1\r\n"},
               {"超级按钮_手机导出", "mobile.txt", "mobile\t2\r\n"}};
  for (const auto& c : cases) {
    controls_.queueFileDialogAnswer(true, dir_.file(c.file));
    ASSERT_TRUE(controls_.click(WindowId::Rank, gbk(c.button))) << c.button;
    EXPECT_EQ(readWholeFile(dir_.file(c.file)), c.content) << c.button;
  }
}

}  // namespace
}  // namespace zv
