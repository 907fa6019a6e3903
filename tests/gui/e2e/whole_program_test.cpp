// The whole program through its real windows, against zelvoran-devserver: log in, build a keyword list,
// check it on both engines, compare the hits with what the search site says its pages hold, open a hit,
// export and upload both result lists.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/gui/designed_window.h"
#include "app_driver.h"
#include "platform/settings.h"
#include "support/http_get.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv::test {
namespace {

// One panel of the RankWindow with its list, by design name (UTF-8).
struct Panel {
  EngineKind engine;
  const char* site;        // the engine as GET /expected names it
  const char* reportName;  // "sousuo" of its report
  const char* start;
  const char* stop;
  const char* upload;
  const char* exportButton;
  const char* slower;
  const char* faster;
  const char* threads;
  const char* total;
  const char* done;
  const char* detected;
  const char* elapsed;
  const char* remaining;
  const char* percent;
  const char* progress;
  const char* list;
};

const Panel kPanels[] = {
    {EngineKind::Pc, "pc", "百度pc", "超级按钮_pc开始", "超级按钮4", "超级按钮_pc上传", "超级按钮_pc导出",
     "超级按钮1", "超级按钮2", "编辑框_pc线程", "编辑框_pc总次数", "编辑框_pc已完成", "编辑框_已检测",
     "编辑框_已用时间", "编辑框_剩余时间", "标签百分", "进度条1", "超级列表框_pc结果"},
    {EngineKind::Mobile, "mobile", "百度手机", "超级按钮_手机开始", "超级按钮_手机停止", "超级按钮_手机上传",
     "超级按钮_手机导出", "超级按钮11", "超级按钮10", "编辑框_手机线程数", "编辑框_手机总次数",
     "编辑框_手机已完成", "编辑框_手机检测到", "编辑框_手机已用时", "编辑框_手机剩余时间", "标签百分2",
     "进度条2", "超级列表框_手机结果"},
};

constexpr int kDemoAdminId = 7;
constexpr int kThreads = 2;

// Keyword (UTF-8) -> positions text.
using Hits = std::map<std::string, std::string>;

struct Row {
  std::string keyword, positions, details;  // UTF-8
  bool operator==(const Row&) const = default;
};

// What a panel showed while its run went on.
struct RunWatch {
  bool sawRunning = false;  // Start, Upload and Export disabled and grey at once
  bool stopOrThreadsDisabled = false;
  int mostWorkers = 0;
  std::vector<std::string> percents, doneCounts, elapsed;
};

void noteChange(std::vector<std::string>& seen, const std::string& value) {
  if (seen.empty() || seen.back() != value) seen.push_back(value);
}

class WholeProgram : public AppDriver {
 protected:
  std::string encoded(const std::string& utf8Keyword) {
    return textCodec().urlEncode(gbkToUtf8(gbk(utf8Keyword)));
  }

  // The hits the search site's pages hold for each keyword, worked out by the site itself.
  Hits expectedHits(const Panel& panel, const std::vector<std::string>& keywords) {
    Hits hits;
    for (const std::string& keyword : keywords) {
      const Bytes positions = test::httpGetBody("https://" + server().searchHost() +
                                                "/expected?engine=" + panel.site + "&kw=" + encoded(keyword));
      if (!positions.empty()) hits[keyword] = positions;
    }
    return hits;
  }

  // The rows the panel's list shows.
  std::vector<Row> rows(const Panel& panel) {
    std::vector<Row> result;
    auto* view = qobject_cast<QTableView*>(widget(WindowId::Rank, panel.list));
    if (!view) return result;
    const QAbstractItemModel* model = view->model();
    const auto cell = [&](int row, int column) {
      return model->data(model->index(row, column)).toString().toStdString();
    };
    for (int i = 0; i < model->rowCount(); ++i) result.push_back({cell(i, 0), cell(i, 1), cell(i, 2)});
    return result;
  }

  bool idle(const Panel& panel) {
    for (const char* button : {panel.start, panel.upload, panel.exportButton}) {
      if (controls().disabled(WindowId::Rank, gbk(button)) ||
          controls().backgroundColour(WindowId::Rank, gbk(button)) != kButtonBlue) {
        return false;
      }
    }
    return true;
  }

  void watch(const Panel& panel, RunWatch& seen) {
    int disabled = 0, grey = 0;
    for (const char* button : {panel.start, panel.upload, panel.exportButton}) {
      disabled += controls().disabled(WindowId::Rank, gbk(button));
      grey += controls().backgroundColour(WindowId::Rank, gbk(button)) == kButtonGrey;
    }
    // The scheduler changes the buttons one call after another, so mixed states pass by in between.
    if (disabled == 3 && grey == 3) seen.sawRunning = true;
    for (const char* button : {panel.stop, panel.slower, panel.faster}) {
      if (controls().disabled(WindowId::Rank, gbk(button))) seen.stopOrThreadsDisabled = true;
    }
    const EngineRun& run = panel.engine == EngineKind::Pc ? state().pcRun : state().mobileRun;
    seen.mostWorkers = std::max(seen.mostWorkers, run.activeWorkers.load());
    noteChange(seen.percents, textOf(WindowId::Rank, panel.percent));
    noteChange(seen.doneCounts, textOf(WindowId::Rank, panel.done));
    noteChange(seen.elapsed, textOf(WindowId::Rank, panel.elapsed));
  }

  static std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // The account's stored uploads, as the service keeps them (UTF-8); the login's session cookie is in the
  // program's cookie store.
  nlohmann::json storedUploads() {
    const Bytes answer =
        test::httpGetBody(settings().reportServiceOrigin +
                          "/admin/baobiaoapi/reports?admin_id=" + std::to_string(kDemoAdminId));
    const auto stored = nlohmann::json::parse(answer, nullptr, false);
    EXPECT_FALSE(stored.is_discarded()) << answer;
    return stored.is_discarded() ? nlohmann::json::array() : stored["uploads"];
  }
};

TEST_F(WholeProgram, LogInBuildCheckBothEnginesExportAndUpload) {
  // --- LoginWindow
  ASSERT_TRUE(logIn(QStringLiteral("demo"), QStringLiteral("zelvoran-demo")).empty()) << messages.front();
  ASSERT_TRUE(controls().windowVisible(WindowId::Keyword));
  EXPECT_FALSE(controls().windowVisible(WindowId::Login));

  // --- KeywordWindow and PatternWindow: only 【主词】【词尾】 stays ticked.
  bool patternSeen = false;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(controls().windowVisible(WindowId::Pattern));
    for (const char* box : {"选择框_1", "选择框_2", "选择框_7"}) {
      click(WindowId::Pattern, box);
      EXPECT_FALSE(qobject_cast<QCheckBox*>(widget(WindowId::Pattern, box))->isChecked()) << box;
    }
    EXPECT_TRUE(qobject_cast<QCheckBox*>(widget(WindowId::Pattern, "选择框_4"))->isChecked());
    patternSeen = true;
    click(WindowId::Pattern, "超级按钮1");
  });
  click(WindowId::Keyword, "超级按钮2");  // returns once the modal PatternWindow is gone
  ASSERT_TRUE(patternSeen);
  EXPECT_FALSE(controls().windowExists(WindowId::Pattern));
  // The generator shows the count, then enables the buttons, then restores the arrow: wait for the last.
  ASSERT_TRUE(spinUntil([&] {
    return textOf(WindowId::Keyword, "编辑框_查询词数量") == "9" &&
           controls().mousePointer(WindowId::Keyword) == MousePointer::Arrow;
  })) << textOf(WindowId::Keyword, "编辑框_查询词数量");
  for (const char* button : {"超级按钮1", "超级按钮2", "超级按钮3", "超级按钮4"}) {
    EXPECT_FALSE(controls().disabled(WindowId::Keyword, gbk(button))) << button;
  }

  std::vector<std::string> keywords;
  for (const char* main : {"装修公司", "装饰公司", "家装"}) {
    for (const char* suffix : {"哪家好", "价格", "排名"}) keywords.push_back(std::string(main) + suffix);
  }
  ASSERT_EQ(state().keywordList.size(), keywords.size());
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    EXPECT_EQ(gbkToUtf8(std::string(state().keywordList.at(i + 1))), keywords[i]) << i;
  }

  // --- RankWindow
  click(WindowId::Keyword, "超级按钮4");
  ASSERT_TRUE(controls().windowVisible(WindowId::Rank));
  EXPECT_FALSE(controls().windowExists(WindowId::Keyword));
  EXPECT_EQ(gbkToUtf8(controls().caption(WindowId::Rank)), "Zelvoran-青岛海蓝装饰工程有限公司");
  for (const Panel& panel : kPanels) {
    EXPECT_EQ(textOf(WindowId::Rank, panel.total), "9");
    EXPECT_TRUE(idle(panel)) << panel.site;
    while (textOf(WindowId::Rank, panel.threads) != std::to_string(kThreads)) {
      ASSERT_GT(std::stoi(textOf(WindowId::Rank, panel.threads)), kThreads);
      click(WindowId::Rank, panel.slower);
    }
  }

  RunWatch watches[2];
  for (const Panel& panel : kPanels) click(WindowId::Rank, panel.start);
  ASSERT_TRUE(spinUntil(
      [&] {
        for (int i = 0; i < 2; ++i) watch(kPanels[i], watches[i]);
        return watches[0].sawRunning && watches[1].sawRunning && idle(kPanels[0]) && idle(kPanels[1]);
      },
      120000));

  for (int i = 0; i < 2; ++i) {
    const Panel& panel = kPanels[i];
    const RunWatch& seen = watches[i];
    SCOPED_TRACE(panel.site);
    EXPECT_FALSE(seen.stopOrThreadsDisabled);
    EXPECT_LE(seen.mostWorkers, kThreads);
    EXPECT_GE(seen.mostWorkers, 1);
    // The panel counted up while the run went on, and ends complete.
    EXPECT_GE(seen.doneCounts.size(), 3u);
    EXPECT_EQ(seen.doneCounts.back(), "9");
    EXPECT_GE(seen.percents.size(), 3u);
    EXPECT_EQ(seen.percents.back(), "100%");
    EXPECT_EQ(controls().progressPosition(WindowId::Rank, gbk(panel.progress)), 100);
    EXPECT_EQ(textOf(WindowId::Rank, panel.remaining), "00时00分00秒");
    // Five rounds of two checks, each answer delayed: the run lasts longer than a second.
    EXPECT_GE(seen.elapsed.size(), 2u);
    EXPECT_NE(seen.elapsed.back(), "00时00分00秒");

    const Hits expected = expectedHits(panel, keywords);
    ASSERT_FALSE(expected.empty()) << "the site should name the company for some of the keywords";
    const std::vector<Row> listed = rows(panel);
    Hits found;
    for (const Row& row : listed) {
      EXPECT_EQ(row.details, "查看详情");
      EXPECT_TRUE(found.emplace(row.keyword, row.positions).second) << "listed twice: " << row.keyword;
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(textOf(WindowId::Rank, panel.detected), std::to_string(listed.size()));
  }

  // --- A click on a hit opens its search page.
  std::vector<std::string> opened;
  QtControls::setBrowserOpener([&](const std::string& url) { opened.push_back(url); });
  auto* pcList = qobject_cast<QTableView*>(widget(WindowId::Rank, "超级列表框_pc结果"));
  ASSERT_TRUE(pcList);
  const std::vector<Row> pcRows = rows(kPanels[0]);
  ASSERT_TRUE(spinUntil([&] { return pcList->model()->rowCount() == static_cast<int>(pcRows.size()); }));
  QTest::mouseClick(pcList->viewport(), Qt::LeftButton, {},
                    pcList->visualRect(pcList->model()->index(0, 1)).center());
  QtControls::setBrowserOpener({});
  EXPECT_EQ(opened, std::vector<std::string>{"https://" + server().searchHost() +
                                             "/s?wd=" + encoded(pcRows.front().keyword)});

  // --- Export both lists.
  TempDir folder;
  for (const Panel& panel : kPanels) {
    SCOPED_TRACE(panel.site);
    const std::string path = folder.file(std::string(panel.site) + ".txt");
    messages.clear();
    QtControls::setNextFileDialogAnswer(true, path);
    click(WindowId::Rank, panel.exportButton);
    EXPECT_EQ(messages, std::vector<std::string>{"导出完毕"});
    std::string wanted;
    for (const Row& row : rows(panel)) wanted += gbk(row.keyword) + "\t" + row.positions + "\r\n";
    EXPECT_EQ(fileBytes(path), wanted);
  }

  // --- Upload both lists.
  for (const Panel& panel : kPanels) {
    SCOPED_TRACE(panel.site);
    const std::size_t uploadsBefore = storedUploads().size();
    messages.clear();
    click(WindowId::Rank, panel.upload);
    ASSERT_TRUE(spinUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"上传成功"});
    const nlohmann::json uploads = storedUploads();
    ASSERT_EQ(uploads.size(), uploadsBefore + 1);
    const nlohmann::json& elements = uploads.back()["baobiao"];
    const std::vector<Row> listed = rows(panel);
    ASSERT_EQ(elements.size(), listed.size());
    const std::string host = server().searchHost();
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const nlohmann::json& element = elements[i];
      EXPECT_EQ(element["adminid"], kDemoAdminId);
      EXPECT_EQ(element["keyword"], listed[i].keyword);
      EXPECT_EQ(element["paiming"], listed[i].positions);
      EXPECT_EQ(element["sousuo"], panel.reportName);
      EXPECT_EQ(element["title"], "无");
      const std::string page =
          panel.engine == EngineKind::Pc ? "https://" + host + "/s?wd=" : "https://" + host + "/s?word=";
      EXPECT_EQ(element["kuaizhao"],
                i + 1 < listed.size() ? page + encoded(listed[i].keyword) : "http://" + host);
    }
  }

  // --- Closing the RankWindow by its title bar leaves no visible window: the program ends.
  QSignalSpy gone(&controls(), &QtControls::lastVisibleWindowGone);
  controls().window(WindowId::Rank)->close();
  EXPECT_TRUE(spinUntil([&] { return gone.count() == 1; }));
}

}  // namespace
}  // namespace zv::test
