#include "app/history_handlers.h"

#include <algorithm>
#include <utility>

#include "app/window_controls.h"
#include "state/background_threads.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

const RankWindowControls& names() {
  return rankWindowControls();
}

// Counts a request as pending for as long as its work, or the showing of its result, is still to come:
// the last of the two to end (run, or dropped at shutdown) ends the request.
class PendingRequest {
 public:
  explicit PendingRequest(std::function<void()> end) : end_(std::move(end)) {}
  ~PendingRequest() { end_(); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

std::string runCellText(const RunSummary& run, int column) {
  switch (column) {
    case 0:
      return localTimeText(run.startedAt);
    case 1:
      return engineTitle(run.engine);
    case 2:
      return integerText(run.keywordCount);
    case 3:
      return integerText(run.rankedCount);
    case 4:
      return integerText(run.failedCount);
    case 5:
      return runStateText(run);
    default:
      return {};
  }
}

std::string keywordCellText(const KeywordRow& row, int column) {
  switch (column) {
    case 0:
      return row.keyword;
    case 1:
      return outcomeText(row.outcome);
    case 2:
      return row.positions;
    case 3:
      return row.bestPosition > 0 ? integerText(row.bestPosition) : std::string();
    case 4:
      return row.change;
    default:
      return {};
  }
}

std::vector<ChartPoint> chartPointsOf(const std::vector<PositionPoint>& series) {
  std::vector<ChartPoint> points;
  points.reserve(series.size());
  for (const PositionPoint& point : series) {
    ChartPoint chartPoint;
    chartPoint.time = point.startedAt;
    if (point.checked && point.bestPosition > 0) chartPoint.position = point.bestPosition;
    points.push_back(chartPoint);
  }
  return points;
}

std::string csvFileNameFor(const RunSummary& run) {
  // "2024-05-01 09:30:00" -> "20240501-093000": no characters a file system refuses.
  std::string time;
  for (const char c : localTimeText(run.startedAt)) {
    if (c == ' ') {
      time += '-';
    } else if (c != '-' && c != ':') {
      time += c;
    }
  }
  return engineTitle(run.engine) + "-" + time + ".csv";
}

// ---- HistoryPage

HistoryPage::HistoryPage(Controls& controls, Journal& journal, Runner runner)
    : controls_(controls),
      journal_(journal),
      runner_(std::move(runner)),
      runs_(&runCellText),
      keywords_(&keywordCellText) {
  if (!runner_) {
    runner_ = [](std::function<void()> work) { return backgroundThreads().start(std::move(work)); };
  }
}

std::shared_ptr<HistoryPage> HistoryPage::create(Controls& controls, Journal& journal, Runner runner) {
  return std::shared_ptr<HistoryPage>(new HistoryPage(controls, journal, std::move(runner)));
}

void HistoryPage::finishOne() {
  std::lock_guard lock(mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

void HistoryPage::inBackground(std::function<void(const Show& show)> work) {
  {
    std::lock_guard lock(mutex_);
    ++pending_;
  }
  std::shared_ptr<HistoryPage> self = shared_from_this();
  auto pending = std::make_shared<PendingRequest>([self] { self->finishOne(); });
  // A runner that refuses drops the work, and with it the request's mark.
  runner_([self, pending, work = std::move(work)] {
    const Show show = [&self, &pending](std::function<void()> result) {
      self->controls_.runOnInterfaceThread([pending, result = std::move(result)] { result(); }, false);
    };
    work(show);
  });
}

bool HistoryPage::busy() const {
  std::lock_guard lock(mutex_);
  return pending_ > 0;
}

void HistoryPage::waitUntilIdle() const {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

RunId HistoryPage::shownRun() const {
  std::lock_guard lock(mutex_);
  return shown_ ? shown_->run : 0;
}

void HistoryPage::showKeywords(std::vector<KeywordRow> rows) {
  keywords_.replace(std::move(rows));
  controls_.showNewListRows(WindowId::Rank, names().historyKeywordList);
}

void HistoryPage::showButtons(bool enabled) {
  setPanelButtonEnabled(controls_, names().historyExportButton, enabled);
  setPanelButtonEnabled(controls_, names().historyDeleteButton, enabled);
}

void HistoryPage::clearChart() {
  controls_.setChartPoints(WindowId::Rank, names().historyChart, {}, {});
}

void HistoryPage::windowCreated() {
  controls_.setListRows(WindowId::Rank, names().historyRunList, &runs_);
  controls_.setListRows(WindowId::Rank, names().historyKeywordList, &keywords_);
  showButtons(shownRun() != 0);
  refresh();
}

void HistoryPage::refresh() {
  if (!controls_.windowExists(WindowId::Rank)) return;
  std::uint64_t runsRequest = 0, keywordsRequest = 0;
  RunId wanted = 0;
  std::size_t fallbackRow = 0;
  {
    std::lock_guard lock(mutex_);
    runsRequest = ++runsRequest_;
    keywordsRequest = ++keywordsRequest_;
    wanted = shown_ ? shown_->run : 0;
    fallbackRow = std::exchange(rowAfterDelete_, 0);
  }
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, runsRequest, keywordsRequest, wanted, fallbackRow](const Show& show) {
    Journal& journal = self->journal_;
    std::vector<RunSummary> runs = journal.runs();
    // The run shown stays while it is there; else the one that took the place of a deleted run, or the
    // newest.
    std::optional<RunSummary> chosen;
    const auto kept = std::find_if(runs.begin(), runs.end(), [wanted](const RunSummary& run) {
      return wanted != 0 && run.run == wanted;
    });
    if (kept != runs.end()) {
      chosen = *kept;
    } else if (!runs.empty()) {
      chosen = runs[std::min(fallbackRow, runs.size() - 1)];
    }
    Text note;
    if (!journal.usable()) {
      note = journal.message().empty() ? gbk("历史记录不可用") : journal.message();
    } else if (runs.empty()) {
      note = gbk("还没有检测记录");
    }
    // The runs show first; the keywords of a run take longer to read.
    show([self, runsRequest, keywordsRequest, runs = std::move(runs), chosen, note = std::move(note)] {
      self->showRuns(runsRequest, keywordsRequest, runs, chosen, note);
    });
    if (!chosen) return;
    std::vector<KeywordRow> rows = journal.keywordRows(chosen->run);
    show([self, keywordsRequest, rows = std::move(rows)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        if (keywordsRequest != self->keywordsRequest_) return;
      }
      self->showKeywords(std::move(rows));
    });
  });
}

void HistoryPage::showRuns(std::uint64_t runsRequest, std::uint64_t keywordsRequest,
                           const std::vector<RunSummary>& runs, const std::optional<RunSummary>& chosen,
                           const Text& note) {
  std::optional<RunSummary> shown;
  bool runChanged = false;
  {
    std::lock_guard lock(mutex_);
    if (runsRequest != runsRequest_) return;  // a later refresh shows the runs
    runs_.replace(runs);
    // A click since the refresh began chose the run itself, and its own query fills the keywords.
    if (keywordsRequest == keywordsRequest_) {
      runChanged = !shown_ || !chosen || shown_->run != chosen->run;
      shown_ = chosen;
      if (runChanged) ++chartRequest_;
    }
    shown = shown_;
  }
  controls_.showNewListRows(WindowId::Rank, names().historyRunList);
  int selected = -1;
  for (std::size_t i = 0; shown && i < runs.size(); ++i) {
    if (runs[i].run == shown->run) selected = int(i);
  }
  controls_.setSelectedRow(WindowId::Rank, names().historyRunList, selected);
  controls_.setText(WindowId::Rank, names().historyNote, note);
  if (runChanged) {
    showKeywords({});
    clearChart();
  }
  showButtons(shown.has_value());
}

void HistoryPage::runClicked() {
  const int row = controls_.selectedRow(WindowId::Rank, names().historyRunList);
  const std::optional<RunSummary> run = runs_.at(row);
  std::uint64_t request = 0;
  {
    std::lock_guard lock(mutex_);
    if (run && shown_ && shown_->run == run->run) return;  // already shown
    if (!run && !shown_) return;
    shown_ = run;
    request = ++keywordsRequest_;
    ++chartRequest_;
  }
  showKeywords({});
  clearChart();
  showButtons(run.has_value());
  if (!run) return;
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, request, id = run->run](const Show& show) {
    std::vector<KeywordRow> rows = self->journal_.keywordRows(id);
    show([self, request, rows = std::move(rows)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        if (request != self->keywordsRequest_) return;
      }
      self->showKeywords(std::move(rows));
    });
  });
}

void HistoryPage::keywordClicked() {
  const int row = controls_.selectedRow(WindowId::Rank, names().historyKeywordList);
  const std::optional<KeywordRow> keyword = keywords_.at(row);
  std::optional<RunSummary> run;
  std::uint64_t request = 0;
  {
    std::lock_guard lock(mutex_);
    run = shown_;
    if (!run || !keyword) return;
    request = ++chartRequest_;
  }
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, request, run = *run, keyword = *keyword](const Show& show) {
    std::vector<ChartPoint> points =
        chartPointsOf(self->journal_.bestPositionSeries(run.list, run.engine, keyword.keywordIndex));
    Text title = keyword.keyword + " (" + engineTitle(run.engine) + ")";
    show([self, request, title = std::move(title), points = std::move(points)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        if (request != self->chartRequest_) return;
      }
      self->controls_.setChartPoints(WindowId::Rank, names().historyChart, title, std::move(points));
    });
  });
}

void HistoryPage::exportClicked() {
  const std::optional<RunSummary> run = [this] {
    std::lock_guard lock(mutex_);
    return shown_;
  }();
  if (!run) return;
  FileDialogRequest request;
  request.type = FileDialogKind::Save;
  request.filter = ".csv|*.csv";
  request.defaultExtension = ".csv";
  request.setFileName = true;
  request.fileName = csvFileNameFor(*run);
  const std::string& dialog = names().fileDialog;
  if (!controls_.showFileDialog(WindowId::Rank, dialog, request)) return;
  const std::string fileName = controls_.dialogFileName(WindowId::Rank, dialog);
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, id = run->run, fileName](const Show& show) {
    const bool written = !fileName.empty() && self->journal_.exportCsv(id, fileName);
    show([self, written] { self->controls_.messageBox(gbk(written ? "导出完毕" : "导出失败")); });
  });
}

void HistoryPage::deleteClicked() {
  const std::optional<RunSummary> run = [this] {
    std::lock_guard lock(mutex_);
    return shown_;
  }();
  if (!run) return;
  if (run->state == RunState::running && !run->interrupted) {
    controls_.messageBox(gbk("这次检测还在进行，不能删除"));
    return;
  }
  if (!controls_.askYesNo(gbk("确定删除这次检测的记录吗？"))) return;
  const int row = controls_.selectedRow(WindowId::Rank, names().historyRunList);
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, id = run->run, row](const Show& show) {
    const bool deleted = self->journal_.deleteRun(id);
    show([self, deleted, row] {
      if (!deleted) {
        self->controls_.messageBox(gbk("删除失败"));
        return;
      }
      {
        std::lock_guard lock(self->mutex_);
        self->rowAfterDelete_ = std::size_t(std::max(row, 0));
      }
      self->refresh();
    });
  });
}

std::shared_ptr<HistoryPage> bindHistoryHandlers(Controls& controls, Journal& journal) {
  std::shared_ptr<HistoryPage> page = HistoryPage::create(controls, journal);
  const RankWindowControls& rank = names();
  controls.bind(WindowId::Rank, "", ControlEvent::Created, [page] { page->windowCreated(); });
  controls.bind(WindowId::Rank, rank.historyRunList, ControlEvent::ListClicked,
                [page] { page->runClicked(); });
  controls.bind(WindowId::Rank, rank.historyKeywordList, ControlEvent::ListClicked,
                [page] { page->keywordClicked(); });
  controls.bind(WindowId::Rank, rank.historyExportButton, ControlEvent::Clicked,
                [page] { page->exportClicked(); });
  controls.bind(WindowId::Rank, rank.historyDeleteButton, ControlEvent::Clicked,
                [page] { page->deleteClicked(); });
  return page;
}

void refreshHistory(HistoryPage& page) {
  page.refresh();
}

}  // namespace zv
