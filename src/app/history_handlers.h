#pragma once
// The RankWindow's page "历史记录": the journal's runs, newest first; the keywords of the run shown with
// their change against the run before; one keyword's best position over the runs; the run's export as
// CSV and its deletion.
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
#include <vector>

#include "app/controls.h"
#include "journal/journal.h"

namespace zv {

// The rows of a list, replaced as a whole when the list is read again. Any thread may read them.
template <typename Row>
class ReplaceableRows : public ListRowSource {
 public:
  using CellText = std::string (*)(const Row& row, int column);
  explicit ReplaceableRows(CellText cellText) : cellText_(cellText) {}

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

 private:
  const CellText cellText_;
  mutable std::mutex mutex_;
  std::shared_ptr<const std::vector<Row>> rows_ = std::make_shared<const std::vector<Row>>();
  std::uint64_t version_ = 0;
};

// The cells of the two lists: 开始时间, 引擎, 关键词数, 排名数, 失败数, 状态; and 关键词, 结果, 排名,
// 最好排名, 变化.
std::string runCellText(const RunSummary& run, int column);
std::string keywordCellText(const KeywordRow& row, int column);
// The chart of a keyword: a point for each run, a gap where it did not rank or was not checked.
std::vector<ChartPoint> chartPointsOf(const std::vector<PositionPoint>& series);
// The name the export offers: engine and start time, e.g. "百度PC-20240501-093000.csv".
std::string csvFileNameFor(const RunSummary& run);

class HistoryPage : public std::enable_shared_from_this<HistoryPage> {
 public:
  // Runs `work` away from the interface thread; false when it could not be started.
  using Runner = std::function<bool(std::function<void()> work)>;

  // Without a runner, the program's background threads run the queries.
  static std::shared_ptr<HistoryPage> create(Controls& controls, Journal& journal, Runner runner = {});

  // Reads the runs again and shows them, then the keywords of the run shown: it stays (read again)
  // while it is there, else the newest run is shown. Any thread; returns at once. Does nothing while the
  // RankWindow is not loaded.
  void refresh();
  // The RankWindow was made: the lists take their rows from the page, then a refresh fills them.
  void windowCreated();
  // A click in the runs list: its keywords are shown (a click below the rows shows none).
  void runClicked();
  // A click in the keyword list: the keyword's chart.
  void keywordClicked();
  // "导出CSV": asks for a file and writes the run there.
  void exportClicked();
  // "删除": asks, then deletes the run and its outcomes.
  void deleteClicked();

  // The run whose keywords are shown; 0 for none.
  RunId shownRun() const;
  // True while a query runs or its result waits to be shown.
  bool busy() const;
  // Blocks until not busy. Not on the interface thread of a windowed controls layer, which shows the
  // results.
  void waitUntilIdle() const;

  const ListRowSource& runRows() const { return runs_; }
  const ListRowSource& keywordRows() const { return keywords_; }

 private:
  HistoryPage(Controls& controls, Journal& journal, Runner runner);
  // Hands a result to the interface thread.
  using Show = std::function<void(std::function<void()> result)>;
  // Runs `work` in the background; the request is busy until the work and every result it handed over
  // are done.
  void inBackground(std::function<void(const Show& show)> work);
  void showRuns(std::uint64_t runsRequest, std::uint64_t keywordsRequest, const std::vector<RunSummary>& runs,
                const std::optional<RunSummary>& chosen, const Text& note);
  void showKeywords(std::vector<KeywordRow> rows);
  void showButtons(bool enabled);
  void clearChart();
  void finishOne();

  Controls& controls_;
  Journal& journal_;
  Runner runner_;
  ReplaceableRows<RunSummary> runs_;
  ReplaceableRows<KeywordRow> keywords_;

  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  int pending_ = 0;
  std::optional<RunSummary> shown_;  // the run whose keywords the list holds (or will)
  std::size_t rowAfterDelete_ = 0;   // where the next run to show is taken from when the shown one left
  // Each request takes the next number; a result shows only while its number is the latest.
  std::uint64_t runsRequest_ = 0, keywordsRequest_ = 0, chartRequest_ = 0;
};

// Binds the page to the RankWindow's events. The page lives with its handlers; the handle lets the end
// of a run refresh it. `journal` must outlive the handlers.
std::shared_ptr<HistoryPage> bindHistoryHandlers(Controls& controls, Journal& journal);
// The end of a run: the page shows it. Any thread; returns at once.
void refreshHistory(HistoryPage& page);

}  // namespace zv
