// Drives the real windows against a running zelvoran-devserver (settings from the environment) and saves
// a picture of each window: log in, pick patterns, generate, check on both engines. The history page is
// shown over a journal of a few weeks of runs made in a temporary folder.
// Usage: bench_screenshots OUTPUT_DIR [USER PASSWORD]
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/gui/application.h"
#include "app/gui/designed_window.h"
#include "app/gui/qt_controls.h"
#include "app/history_handlers.h"
#include "app/window_controls.h"
#include "platform/settings.h"
#include "support/text_codec.h"

using namespace zv;

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

QString q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

template <typename T>
T* find(QtControls& controls, WindowId window, const char* name) {
  DesignedWindow* w = controls.window(window);
  return w ? w->findChild<T*>(q(name)) : nullptr;
}

bool save(QtControls& controls, WindowId window, const QString& path) {
  QCoreApplication::processEvents();
  DesignedWindow* w = controls.window(window);
  if (!w || !w->grab().save(path)) {
    std::fprintf(stderr, "screenshots: could not save %s\n", qPrintable(path));
    return false;
  }
  std::printf("screenshots: saved %s\n", qPrintable(path));
  return true;
}

// The sites on the history's pages: ours, and the others in turn.
constexpr const char* kOurs = "www.hzabc-web.com";
constexpr const char* kHosts[] = {
    "www.shwangzhan.com", "baike.baidu.com",     "www.zhihu.com",  "www.jianzhan365.cn",
    "www.wzjs-sh.com",    "www.58.com",          "www.163.com",    "www.abc-design.cn",
    "www.sohu.com",       "www.yunwangzhan.cn",  "www.csdn.net",   "www.qq.com",
    "www.webdesign.cn",   "www.sh-jianzhan.com", "www.douban.com", "www.ixigua.com"};
constexpr int kHostCount = int(sizeof kHosts / sizeof kHosts[0]);

int fail(const char* what) {
  std::fprintf(stderr, "screenshots: %s\n", what);
  return 1;
}

// Eight PC runs of a small list, a week apart, the newest first in the list, with one keyword's chart
// and two followed competitors; then the competitor view of the newest run. The runs are made now and
// then moved back in time in the file, as the journal dates a run by its start.
bool saveHistory(const QDir& out) {
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString();
  const char* const words[] = {"上海网站建设", "上海网站制作", "上海网页设计", "网站建设公司", "上海做网站",
                               "企业网站建设", "网站开发",     "上海建站",     "营销型网站",   "网站设计"};
  constexpr int kRuns = 8, kWords = 10;
  {
    auto journal = Journal::open(path);
    KeywordList keywords;
    for (const char* word : words) keywords.append(gbk(word));
    const ListId list = journal->storeList(keywords);
    for (int r = 0; r < kRuns; ++r) {
      const RunId run = journal->beginRun(EngineKind::Pc, gbk("杭州ABC网络科技有限公司"), list, kWords);
      for (int k = 1; k <= kWords; ++k) {
        // Positions that move from week to week; some keywords drop out now and then.
        const int best = 1 + (k * 7 + r * (k % 3 + 1)) % 12;
        const bool ranked = (k + r) % 5 != 0;
        AttemptReport report =
            ranked ? AttemptReport{EngineKind::Pc, k, 1, {CheckOutcome::ranked, {best}, 200, ""}}
                   : AttemptReport{EngineKind::Pc, k, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
        // The other sites of the page, shifting a little from run to run; ours where it ranked.
        const int blocks = std::max(10, ranked ? best : 0);
        for (int i = 0; i < blocks; ++i) {
          report.result.blockHosts.push_back(
              ranked && i == best - 1 ? std::string(kOurs) : kHosts[(k + r * (k % 2) + i) % kHostCount]);
        }
        report.result.blocks = blocks;
        journal->record(run, report);
      }
      journal->endRun(run, RunState::finished);
    }
    journal->addCompetitor(kHosts[0]);
    journal->addCompetitor(kHosts[3]);
  }
  {
    sqlite3* db = nullptr;
    const std::string file = path + "/" + Journal::kFileName;
    const bool moved = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                       sqlite3_exec(db,
                                    "UPDATE run SET started_at = started_at - (8 - id) * 7 * 86400 - 3600, "
                                    "ended_at = ended_at - (8 - id) * 7 * 86400 - 3600",
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!moved) return fail("could not date the history's runs") == 0;
  }
  auto journal = Journal::open(path);
  QtControls controls;
  std::shared_ptr<HistoryPage> page = bindHistoryHandlers(controls, *journal);
  const RankWindowControls& names = rankWindowControls();
  controls.loadWindow(WindowId::Rank, false);
  if (auto* tabs = find<QTabWidget>(controls, WindowId::Rank, "高级选择夹1")) {
    tabs->setCurrentIndex(names.historyPage);
  }
  if (!waitFor([&] { return !page->busy(); }, 10000)) return fail("the history did not fill") == 0;
  controls.setSelectedRow(WindowId::Rank, names.historyKeywordList, 0);
  page->keywordClicked();
  if (!waitFor([&] { return !page->busy(); }, 10000)) return fail("no chart was drawn") == 0;
  if (!save(controls, WindowId::Rank, out.filePath("rank_history.png"))) return false;
  // The followed competitors' columns, at the right of the keywords' own.
  auto* keywordList = find<QTableView>(controls, WindowId::Rank, "超级列表框_历史关键词");
  if (!keywordList) return fail("no keyword list") == 0;
  keywordList->horizontalScrollBar()->setValue(keywordList->horizontalScrollBar()->maximum());
  if (!save(controls, WindowId::Rank, out.filePath("rank_competitor_columns.png"))) return false;
  keywordList->horizontalScrollBar()->setValue(0);
  find<QAbstractButton>(controls, WindowId::Rank, "超级按钮_竞争对手")->click();
  if (!waitFor([&] { return !page->busy(); }, 10000)) return fail("no competitor table") == 0;
  // A followed competitor picked in the table, its host in the box.
  controls.setSelectedRow(WindowId::Rank, names.historyKeywordList, 1);
  page->keywordClicked();
  return save(controls, WindowId::Rank, out.filePath("rank_competitors.png"));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 2) return fail("usage: bench_screenshots OUTPUT_DIR [USER PASSWORD]");
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const std::string user = argc > 3 ? argv[2] : "demo";
  const std::string password = argc > 3 ? argv[3] : "zelvoran-demo";

  settings();
  auto state = std::make_unique<AppState>();
  QtControls controls;
  QtControls::setMessageBoxHandler([](const std::string& text) {
    std::fprintf(stderr, "screenshots: message box: %s\n", gbkToUtf8(text).c_str());
  });
  QtControls::setBrowserOpener([](const std::string&) {});
  bindAllHandlers(controls, *state);

  int status = 0;
  const auto run = [&]() -> int {
    if (!saveHistory(out)) return 1;
    controls.loadWindow(WindowId::Login, false);
    controls.setText(WindowId::Login, gbk("编辑框_用户名"), gbk(user));
    controls.setText(WindowId::Login, gbk("编辑框_密码"), gbk(password));
    if (!save(controls, WindowId::Login, out.filePath("login.png"))) return 1;
    find<QAbstractButton>(controls, WindowId::Login, "超级按钮1")->click();
    if (!waitFor([&] { return controls.windowExists(WindowId::Keyword); }, 30000))
      return fail("login failed");

    // The PatternWindow is modal: its load returns when it is gone, so it is driven from a timer.
    bool patternSaved = false;
    QTimer::singleShot(200, [&] {
      patternSaved = save(controls, WindowId::Pattern, out.filePath("pattern.png"));
      // A small list keeps the check short: main words, and main words with suffixes.
      find<QCheckBox>(controls, WindowId::Pattern, "选择框_2")->setChecked(false);
      find<QCheckBox>(controls, WindowId::Pattern, "选择框_7")->setChecked(false);
      if (auto* confirm = find<QAbstractButton>(controls, WindowId::Pattern, "超级按钮1")) confirm->click();
    });
    find<QAbstractButton>(controls, WindowId::Keyword, "超级按钮2")->click();
    if (!waitFor(
            [&] {
              return controls.windowExists(WindowId::Keyword) && !controls.windowExists(WindowId::Pattern);
            },
            10000)) {
      return fail("the pattern window did not close");
    }
    if (!patternSaved) return 1;
    const auto generated = [&] {
      return !controls.text(WindowId::Keyword, gbk("编辑框_查询词数量")).empty() &&
             !controls.disabled(WindowId::Keyword, gbk("超级按钮4"));
    };
    if (!waitFor(generated, 60000)) return fail("no keywords were generated");
    if (!save(controls, WindowId::Keyword, out.filePath("keyword.png"))) return 1;

    find<QAbstractButton>(controls, WindowId::Keyword, "超级按钮4")->click();
    if (!waitFor([&] { return controls.windowExists(WindowId::Rank); }, 10000)) return fail("no rank window");
    find<QAbstractButton>(controls, WindowId::Rank, "超级按钮_pc开始")->click();
    find<QAbstractButton>(controls, WindowId::Rank, "超级按钮_手机开始")->click();
    const auto finished = [&](const char* done, const char* total, const char* start) {
      return controls.text(WindowId::Rank, gbk(done)) == controls.text(WindowId::Rank, gbk(total)) &&
             !controls.disabled(WindowId::Rank, gbk(start));
    };
    waitFor([&] { return controls.disabled(WindowId::Rank, gbk("超级按钮_pc开始")); }, 2000);
    if (!waitFor(
            [&] {
              return finished("编辑框_pc已完成", "编辑框_pc总次数", "超级按钮_pc开始") &&
                     finished("编辑框_手机已完成", "编辑框_手机总次数", "超级按钮_手机开始");
            },
            180000)) {
      return fail("the checks did not finish");
    }
    if (!save(controls, WindowId::Rank, out.filePath("rank.png"))) return 1;
    auto* tabs = find<QTabWidget>(controls, WindowId::Rank, "高级选择夹1");
    if (!tabs) return 1;
    tabs->setCurrentIndex(1);
    if (!save(controls, WindowId::Rank, out.filePath("rank_mobile.png"))) return 1;
    tabs->setCurrentIndex(2);
    return save(controls, WindowId::Rank, out.filePath("rank_failed.png")) ? 0 : 1;
  };
  QTimer::singleShot(0, [&] {
    status = run();
    QCoreApplication::exit(status);
  });
  QApplication::exec();
  shutDown(*state, controls);
  exitStep(state);
  return status;
}
