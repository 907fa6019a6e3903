#pragma once
// The RankWindow's page "历史记录": the journal's runs, newest first, each finished one with its 上词率;
// the keywords of the run shown with their change against the run before, whether they are on target
// (达标) and their days on target this month, their hits on hover and the best hit's page opened by a
// double click; one keyword's best position over the runs; the run's export as CSV and its deletion; and
// the 达标 report of a range of days.
//
// The middle list shows the run's keywords, with a column for each competitor the user follows, or, after
// "竞争对手", the run's competitor table: the hosts of its pages' top ten, ranked; the box beneath it names
// a competitor ("关注") or drops one ("取消关注"). A keyword's chart draws the followed competitors' lines
// beside ours.
//
// The journal's queries read up to a run's 100,000 keywords, so they run on a background thread and
// their results are shown on the interface thread. A result that a later request has overtaken (another
// click, another refresh) is dropped.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/controls.h"
#include "journal/journal.h"

namespace zv {

// The rows of a list, replaced as a whole when the list is read again. Any thread may read them.
template <typename Row>
class ReplaceableRows : public ListRowSource {
 public:
  using CellText = std::string (*)(const Row& row, int column);
  using ToolTipText = std::string (*)(const Row& row);
  explicit ReplaceableRows(CellText cellText, ToolTipText toolTip = nullptr)
      : cellText_(cellText), toolTip_(toolTip) {}

  void replace(std::vector<Row> rows) {
    auto fresh = std::make_shared<const std::vector<Row>>(std::move(rows));
    std::lock_guard lock(mutex_);
    rows_ = std::move(fresh);
    ++version_;
  }
  std::optional<Row> at(int row) const {
    const auto rows = snapshot();
    if (row < 0 || std::size_t(row) >= rows->size()) return std::nullopt;
    return (*rows)[std::size_t(row)];
  }
  std::shared_ptr<const std::vector<Row>> snapshot() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }

  int rowCount() const override { return int(snapshot()->size()); }
  std::string cellText(int row, int column) const override {
    const auto rows = snapshot();
    if (row < 0 || std::size_t(row) >= rows->size()) return {};
    return cellText_((*rows)[std::size_t(row)], column);
  }
  std::uint64_t rowsVersion() const override {
    std::lock_guard lock(mutex_);
    return version_;
  }
  std::string toolTip(int row) const override {
    if (toolTip_ == nullptr) return {};
    const auto rows = snapshot();
    if (row < 0 || std::size_t(row) >= rows->size()) return {};
    return toolTip_((*rows)[std::size_t(row)]);
  }

 private:
  const CellText cellText_;
  const ToolTipText toolTip_;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Row>> rows_ = std::make_shared<const std::vector<Row>>();
  std::uint64_t version_ = 0;
};

// A line of the runs list: the run and, once it has finished, its 上词率 ("37.5%").
struct HistoryRun {
  RunSummary summary;
  std::string rate;  // empty while the run is not finished, and without final outcomes
};

// A line of the keyword list: the keyword in the run, its hits, whether it is on target, and its days on
// target this month (Beijing time).
struct HistoryKeyword {
  KeywordRow row;
  Hits hits;                     // of its final outcome, when that ranked
  std::optional<bool> onTarget;  // empty without a final outcome
  std::optional<int> monthDays;  // empty when no finished run of this month had a final outcome for it
};

// The cells of the two lists: 开始时间, 引擎, 关键词数, 排名数, 失败数, 状态, 上词率; and 关键词, 结果,
// 排名, 最好排名, 变化, 达标, 本月达标天数.
std::string runCellText(const HistoryRun& run, int column);
std::string keywordCellText(const HistoryKeyword& keyword, int column);
// The keyword row's hits, as a result row shows them on hover.
std::string keywordToolTip(const HistoryKeyword& keyword);
// The address a double click on the keyword opens: the best hit's that a browser may be sent to; empty
// when there is none.
std::string keywordBrowserUrl(const HistoryKeyword& keyword);
// The lines of the keyword list: `rows` joined with the run's hits, whether each is on target against
// `target`, and its days on target in `monthDays` (keyword text -> days), when given.
std::vector<HistoryKeyword> historyKeywords(std::vector<KeywordRow> rows, std::vector<KeywordHits> hits,
                                            int target,
                                            const std::unordered_map<Text, std::int32_t>* monthDays);

// The competitors the user follows, as columns of a run's keyword list: each host's best position on the
// run's kept pages for every keyword of the list, in list order (kNotOnPages, kNoPages as the journal
// gives them).
struct CompetitorColumns {
  RunId run = 0;
  std::vector<std::string> hosts;  // UTF-8, as the journal keeps them
  std::vector<std::vector<int>> positions;
};

// The keyword list's rows with the followed competitors' columns after the designed ones. Replaced as a
// whole; any thread may read them.
class KeywordListRows : public ListRowSource {
 public:
  void replace(std::vector<HistoryKeyword> rows, std::shared_ptr<const CompetitorColumns> columns);
  void replaceColumns(std::shared_ptr<const CompetitorColumns> columns);
  std::optional<HistoryKeyword> at(int row) const;
  // The run the rows are of (0 for none) and its competitor columns.
  std::shared_ptr<const CompetitorColumns> columns() const;
  std::shared_ptr<const std::vector<HistoryKeyword>> rows() const;

  int rowCount() const override;
  std::string cellText(int row, int column) const override;
  std::uint64_t rowsVersion() const override;
  std::string toolTip(int row) const override;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<HistoryKeyword>> rows_ =
      std::make_shared<const std::vector<HistoryKeyword>>();
  std::shared_ptr<const CompetitorColumns> columns_ = std::make_shared<const CompetitorColumns>();
  std::uint64_t version_ = 0;
};

// The keyword list's designed columns, then one headed by each host.
std::vector<ListColumn> keywordColumnsWith(const std::vector<std::string>& hosts);
// A followed competitor's cell: its position, "-" when it stood on none of the keyword's kept pages,
// empty when the keyword has no kept page in the run.
std::string competitorPositionText(int position);

// A line of the competitor table: its place and the host's figures.
struct CompetitorLine {
  int rank = 0;
  CompetitorRow row;
};
std::vector<CompetitorLine> competitorLines(std::vector<CompetitorRow> rows);
// The table's columns: 排名, 域名, 前10关键词数, 平均最好排名, 变化, 标记 ("我方", "已关注").
const std::vector<ListColumn>& competitorColumns();
std::string competitorCellText(const CompetitorLine& line, int column);

// What the middle list shows.
enum class HistoryView { keywords, competitors };

// The most competitors a keyword's chart draws beside ours, the first by name.
inline constexpr int kChartCompetitors = 6;

// The range of days a 达标 report covers, from what the dialog gave, or why it cannot be reported.
struct ReportRange {
  BeijingDay from = 0;
  BeijingDay to = 0;
  Text problem;  // code page 936; empty when the range can be reported
};
// A range that runs backwards, ends after `today` or holds a day that is no date has a problem.
ReportRange reportRangeOf(const DateRange& chosen, BeijingDay today);
// The name the 达标 report's export offers: "达标报表-20240501-20240531.csv".
std::string onTargetReportFileName(BeijingDay from, BeijingDay to);
// The chart of a keyword: a point for each run, a gap where it did not rank or was not checked.
std::vector<ChartPoint> chartPointsOf(const std::vector<PositionPoint>& series);
// The name the export offers: engine and start time, e.g. "百度PC-20240501-093000.csv".
std::string csvFileNameFor(const RunSummary& run);

class HistoryPage : public std::enable_shared_from_this<HistoryPage> {
 public:
  // Runs `work` away from the interface thread; false when it could not be started.
  using Runner = std::function<bool(std::function<void()> work)>;

  // Without a runner, the program's background threads run the queries. `target` is the lowest position
  // that is on target.
  static std::shared_ptr<HistoryPage> create(Controls& controls, Journal& journal, Runner runner = {},
                                             int target = 10);

  // Reads the runs again and shows them, then the keywords of the run shown: it stays (read again)
  // while it is there, else the newest run is shown. Any thread; returns at once. Does nothing while the
  // RankWindow is not loaded.
  void refresh();
  // The RankWindow was made: the lists take their rows from the page, then a refresh fills them.
  void windowCreated();
  // A click in the runs list: its keywords are shown (a click below the rows shows none).
  void runClicked();
  // A click in the middle list: the keyword's chart, with the followed competitors' lines; in the
  // competitor view, the host goes into the competitor box.
  void keywordClicked();
  // A double click in the keyword list: the best hit's page in the browser, when it has one.
  void keywordDoubleClicked();
  // "竞争对手" / "关键词": the middle list shows the other view, which stays while other runs are shown.
  void viewClicked();
  // "关注": follows the host in the competitor box; a host that cannot be one is explained and stays in
  // the box.
  void followClicked();
  // "取消关注": stops following the host in the competitor box.
  void unfollowClicked();
  // "导出CSV": asks for a file and writes the run there.
  void exportClicked();
  // "删除": asks, then deletes the run and its outcomes.
  void deleteClicked();
  // "导出达标报表": asks for a range of days (this month so far at first) until it is one that can be
  // reported or the user cancels, then for a file, and writes the 达标 report there.
  void reportClicked();

  // The run whose keywords are shown; 0 for none.
  RunId shownRun() const;
  // True while a query runs or its result waits to be shown.
  bool busy() const;
  // Blocks until not busy. Not on the interface thread of a windowed controls layer, which shows the
  // results.
  void waitUntilIdle() const;

  HistoryView view() const;
  const ListRowSource& runRows() const { return runs_; }
  const ListRowSource& keywordRows() const { return keywords_; }
  const ListRowSource& competitorRows() const { return competitors_; }

 private:
  HistoryPage(Controls& controls, Journal& journal, Runner runner, int target);
  // Hands a result to the interface thread.
  using Show = std::function<void(std::function<void()> result)>;
  // Runs `work` in the background; the request is busy until the work and every result it handed over
  // are done.
  void inBackground(std::function<void(const Show& show)> work);
  void showRuns(std::uint64_t runsRequest, std::uint64_t keywordsRequest, const std::vector<HistoryRun>& runs,
                const std::optional<RunSummary>& chosen, const Text& note);
  struct KeywordLines {
    std::vector<HistoryKeyword> rows;
    std::shared_ptr<const CompetitorColumns> columns;
  };
  void showKeywords(KeywordLines lines);
  // The lines of the run's keyword list, read from the journal (background).
  KeywordLines readKeywords(const RunSummary& run);
  // The followed competitors' columns of the run, taking the positions of `known` where it has them
  // (background).
  std::shared_ptr<const CompetitorColumns> readCompetitorColumns(RunId run, const CompetitorColumns* known);
  // Reads the run's competitor table and shows it, unless a later request overtook it.
  void readCompetitors(std::uint64_t request, RunId run);
  // The middle list takes the columns and rows of the view.
  void showView();
  // Empties the keyword list, the competitor table and the chart, for another run.
  void clearRunViews();
  // Draws the keyword's chart: ours and the followed competitors'.
  void drawChart(const RunSummary& run, const KeywordRow& keyword);
  // The followed competitors changed: the columns, the table and the chart are read again.
  void followedChanged();
  // A competitor cannot be followed while the journal is off.
  bool journalUsableForCompetitors();
  // Each keyword's days on target this month on the engine, read once until the next refresh
  // (background).
  std::shared_ptr<const std::unordered_map<Text, std::int32_t>> monthDays(EngineKind engine);
  void showButtons(bool enabled);
  void clearChart();
  void finishOne();

  Controls& controls_;
  Journal& journal_;
  Runner runner_;
  const int target_;
  ReplaceableRows<HistoryRun> runs_;
  KeywordListRows keywords_;
  ReplaceableRows<CompetitorLine> competitors_;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  int pending_ = 0;
  std::optional<RunSummary> shown_;  // the run whose keywords the list holds (or will)
  std::size_t rowAfterDelete_ = 0;   // where the next run to show is taken from when the shown one left
  // Each request takes the next number; a result shows only while its number is the latest.
  std::uint64_t runsRequest_ = 0, keywordsRequest_ = 0, chartRequest_ = 0, competitorsRequest_ = 0;
  HistoryView view_ = HistoryView::keywords;
  RunId competitorsRun_ = 0;           // the run whose table the competitor rows hold (or will)
  std::optional<KeywordRow> charted_;  // the keyword of the chart shown, of the run shown
  // The days on target this month, per engine slot, of the Beijing day `monthDaysToday_`; a refresh
  // drops them (and raises the generation, so that a reading begun before it is not kept).
  std::shared_ptr<const std::unordered_map<Text, std::int32_t>> monthDays_[kEngineCount];
  BeijingDay monthDaysToday_ = 0;
  std::uint64_t monthDaysGeneration_ = 0;
};

// Binds the page to the RankWindow's events, with the target of the settings. The page lives with its
// handlers; the handle lets the end of a run refresh it. `journal` must outlive the handlers.
std::shared_ptr<HistoryPage> bindHistoryHandlers(Controls& controls, Journal& journal);
// The end of a run: the page shows it. Any thread; returns at once.
void refreshHistory(HistoryPage& page);

}  // namespace zv
