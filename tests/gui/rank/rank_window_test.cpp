// The rank check through the real windows: Start on both panels of the RankWindow, checks against the
// local search site, rows in the Qt result lists.
#include <QAbstractButton>
#include <QTableView>
#include <map>
#include <string>

#include "app/gui/designed_window.h"
#include "app/rank_handlers.h"
#include "app/rank_panel.h"
#include "gui/app/gui_fixture.h"
#include "http/web_request.h"
#include "platform/settings.h"
#include "results/result_rows.h"
#include "support/devserver_process.h"

namespace zv {
namespace {

// Runs both engines at once over one generated keyword list and holds the outcome against the
// site's own answer for each keyword. The handlers are bound to the shared AppState before the
// window is loaded; clicking Start then begins the runs, and the test spins the event loop until
// both Start buttons are enabled again. Once the background threads are finished, the panel's
// boxes, the run's counters and the Qt list's rows are compared with one another and with the
// site.
constexpr int kKeywords = 200;
const char* const kCompanyUtf8 = "杭州ABC网络科技有限公司";

class RankWindowTest : public GuiTest {
 protected:
  void click(const std::string& control) {
    auto* button =
        controls().window(WindowId::Rank)->findChild<QAbstractButton*>(QString::fromUtf8(utf8(control)));
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(button, nullptr) << utf8(control);
    button->click();
  }
  static std::string utf8(const std::string& text) { return gbkToUtf8(text); }
};

TEST_F(RankWindowTest, BothPanelsCheckEveryKeywordIntoTheirLists) {
  test::DevserverOptions options;
  options.company = kCompanyUtf8;
  test::DevserverProcess server(options);
  server.applyToSettings();

  AppState state;
  // Declared after state and so destroyed before it: even when an ASSERT leaves the test early,
  // the threads are finished while the AppState still exists.
  const BackgroundThreadsFinisher finishThreadsBeforeTheState;
  state.companyName = gbk(kCompanyUtf8);
  for (int i = 0; i < kKeywords; ++i) state.keywordList.append(gbk("上海网站建设 ") + std::to_string(i));
  bindRankHandlers(controls(), state, checkSetup(settings()));
  controls().loadWindow(WindowId::Rank, false);
  EXPECT_EQ(controls().caption(WindowId::Rank), "Zelvoran-" + state.companyName);

  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    controls().setText(WindowId::Rank, rankPanel(engine).threadBox, "20");
    click(rankPanel(engine).startButton);
  }
  // This works as an end condition only because Start is already disabled when its click returns;
  // otherwise it would hold at once.
  const auto runsOver = [&] {
    return !controls().disabled(WindowId::Rank, rankPanel(EngineKind::Pc).startButton) &&
           !controls().disabled(WindowId::Rank, rankPanel(EngineKind::Mobile).startButton);
  };
  ASSERT_TRUE(spinUntil(runsOver, 300000));
  finishBackgroundThreads();

  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    SCOPED_TRACE(engine == EngineKind::Pc ? "PC" : "mobile");
    const RankPanel& panel = rankPanel(engine);
    EXPECT_EQ(controls().text(WindowId::Rank, panel.completedBox), std::to_string(kKeywords));
    EXPECT_EQ(controls().progressPosition(WindowId::Rank, panel.progressBar), 100);
    EXPECT_EQ(controls().backgroundColour(WindowId::Rank, panel.startButton), kButtonBlue);
    EXPECT_EQ(state.run(engine).activeWorkers, 0);

    // What the list shows once the run has ended.
    std::map<std::string, std::string> found;
    auto* view = controls()
                     .window(WindowId::Rank)
                     ->findChild<QTableView*>(QString::fromUtf8(utf8(resultListName(engine))));
    ASSERT_NE(view, nullptr);
    const QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    EXPECT_EQ(rows, state.run(engine).results.rowCount());
    for (int index = 0; index < rows; ++index) {
      EXPECT_EQ(model->data(model->index(index, 2)).toString(), QStringLiteral("查看详情"));
      found[fromQString(model->data(model->index(index, 0)).toString())] =
          fromQString(model->data(model->index(index, 1)).toString());
    }
    // A keyword listed twice would overwrite its map entry: 30 rows with one repeat would leave 29
    // entries here.
    EXPECT_EQ(int(found.size()), rows);
    EXPECT_EQ(controls().text(WindowId::Rank, panel.detectedBox), std::to_string(rows));

    int hits = 0;
    // at() counts from 1: at(1) is the keyword ending in 0, at(200) the one ending in 199.
    for (std::size_t i = 1; i <= state.keywordList.size(); ++i) {
      const std::string keyword(state.keywordList.at(i));
      const std::string expected = server.expectedPositions(engine, keyword);
      const auto row = found.find(keyword);
      if (expected.empty()) {
        EXPECT_TRUE(row == found.end()) << utf8(keyword);
        continue;
      }
      ++hits;
      if (row == found.end()) {
        ADD_FAILURE() << "no row for " << utf8(keyword);
        continue;
      }
      EXPECT_EQ(row->second, expected) << utf8(keyword);
    }
    // Equal counts also rule out rows for keywords outside the list, which the loop above would
    // not notice.
    EXPECT_EQ(hits, rows);
  }
}

}  // namespace
}  // namespace zv
