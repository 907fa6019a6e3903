#include "app/history_handlers.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "app/window_controls.h"
#include "platform/files.h"
#include "platform/settings.h"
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

std::string runCellText(const HistoryRun& line, int column) {
  const RunSummary& run = line.summary;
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
    case 6:
      return line.rate;
    default:
      return {};
  }
}

std::string keywordCellText(const HistoryKeyword& keyword, int column) {
  static const Text yes = gbk("是"), no = gbk("否");
  const KeywordRow& row = keyword.row;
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
    case 5:
      return keyword.onTarget ? (*keyword.onTarget ? yes : no) : std::string();
    case 6:
      return keyword.monthDays ? integerText(*keyword.monthDays) : std::string();
    default:
      return {};
  }
}

std::string keywordToolTip(const HistoryKeyword& keyword) {
  return hitsToolTip(keyword.hits);
}

std::string keywordBrowserUrl(const HistoryKeyword& keyword) {
  // The best hit first; one without a usable address gives way to the next.
  std::vector<const Hit*> hits;
  for (const Hit& hit : keyword.hits) hits.push_back(&hit);
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit* a, const Hit* b) { return a->position < b->position; });
  for (const Hit* hit : hits) {
    std::string url = browserUrlOf(hit->url);
    if (!url.empty()) return url;
  }
  return {};
}

std::vector<HistoryKeyword> historyKeywords(std::vector<KeywordRow> rows, std::vector<KeywordHits> hits,
                                            int target,
                                            const std::unordered_map<Text, std::int32_t>* monthDays) {
  std::vector<HistoryKeyword> keywords(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    HistoryKeyword& keyword = keywords[i];
    keyword.row = std::move(rows[i]);
    if (keyword.row.final) keyword.onTarget = isOnTarget(keyword.row.bestPosition, target);
    if (monthDays != nullptr) {
      if (const auto days = monthDays->find(keyword.row.keyword); days != monthDays->end()) {
        keyword.monthDays = days->second;
      }
    }
  }
  // The rows are in list order, keyword n at n - 1.
  for (KeywordHits& line : hits) {
    const std::size_t at = std::size_t(line.keywordIndex) - 1;
    if (line.keywordIndex >= 1 && at < keywords.size() &&
        keywords[at].row.keywordIndex == line.keywordIndex) {
      keywords[at].hits = std::move(line.hits);
    }
  }
  return keywords;
}

ReportRange reportRangeOf(const DateRange& chosen, BeijingDay today) {
  ReportRange range;
  const std::optional<BeijingDay> from = beijingDayOfText(chosen.from);
  const std::optional<BeijingDay> to = beijingDayOfText(chosen.to);
  if (!from || !to) {
    range.problem = gbk("日期无效，请重新选择");
    return range;
  }
  range.from = *from;
  range.to = *to;
  if (*from > *to) {
    range.problem = gbk("开始日期晚于结束日期，请重新选择");
  } else if (*to > today) {
    range.problem = gbk("结束日期不能晚于今天（北京时间）");
  }
  return range;
}

std::string onTargetReportFileName(BeijingDay from, BeijingDay to) {
  const auto compact = [](BeijingDay day) {
    std::string text = beijingDateText(day);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
  };
  return gbk("达标报表-") + compact(from) + "-" + compact(to) + ".csv";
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

HistoryPage::HistoryPage(Controls& controls, Journal& journal, Runner runner, int target)
    : controls_(controls),
      journal_(journal),
      runner_(std::move(runner)),
      target_(target),
      runs_(&runCellText),
      keywords_(&keywordCellText, &keywordToolTip) {
  if (!runner_) {
    runner_ = [](std::function<void()> work) { return backgroundThreads().start(std::move(work)); };
  }
}

std::shared_ptr<HistoryPage> HistoryPage::create(Controls& controls, Journal& journal, Runner runner,
                                                 int target) {
  return std::shared_ptr<HistoryPage>(new HistoryPage(controls, journal, std::move(runner), target));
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

std::shared_ptr<const std::unordered_map<Text, std::int32_t>> HistoryPage::monthDays(EngineKind engine) {
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (monthDaysToday_ == today && monthDays_[engineSlot(engine)]) return monthDays_[engineSlot(engine)];
    generation = monthDaysGeneration_;
  }
  auto days = std::make_shared<std::unordered_map<Text, std::int32_t>>();
  for (const KeywordOnTarget& row : journal_.onTargetReport(firstDayOfMonth(today), today, target_)) {
    if (row.engine == engine && row.lastDay) days->emplace(row.keyword, row.daysOnTarget);
  }
  std::lock_guard lock(mutex_);
  if (generation == monthDaysGeneration_) {
    if (monthDaysToday_ != today) {
      for (auto& engineDays : monthDays_) engineDays.reset();
      monthDaysToday_ = today;
    }
    monthDays_[engineSlot(engine)] = days;
  }
  return days;
}

std::vector<HistoryKeyword> HistoryPage::readKeywords(const RunSummary& run) {
  std::vector<KeywordRow> rows = journal_.keywordRows(run.run);
  std::vector<KeywordHits> hits = journal_.runHits(run.run);
  const auto days = monthDays(run.engine);
  return historyKeywords(std::move(rows), std::move(hits), target_, days.get());
}

void HistoryPage::showKeywords(std::vector<HistoryKeyword> rows) {
  keywords_.replace(std::move(rows));
  controls_.showNewListRows(WindowId::Rank, names().historyKeywordList);
}

void HistoryPage::showButtons(bool enabled) {
  setPanelButtonEnabled(controls_, names().historyExportButton, enabled);
  setPanelButtonEnabled(controls_, names().historyDeleteButton, enabled);
  setPanelButtonEnabled(controls_, names().historyReportButton, journal_.usable());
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
    // A run may have ended or gone: the days on target are read again.
    for (auto& engineDays : monthDays_) engineDays.reset();
    ++monthDaysGeneration_;
  }
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, runsRequest, keywordsRequest, wanted, fallbackRow](const Show& show) {
    Journal& journal = self->journal_;
    std::vector<HistoryRun> runs;
    {
      std::unordered_map<RunId, std::string> rates;
      for (const RunOnTarget& run : journal.runsOnTarget(self->target_))
        rates.emplace(run.run, rateText(run));
      for (RunSummary& summary : journal.runs()) {
        HistoryRun& run = runs.emplace_back();
        if (summary.state == RunState::finished) {
          if (const auto rate = rates.find(summary.run); rate != rates.end()) run.rate = rate->second;
        }
        run.summary = std::move(summary);
      }
    }
    // The run shown stays while it is there; else the one that took the place of a deleted run, or the
    // newest.
    std::optional<RunSummary> chosen;
    const auto kept = std::find_if(runs.begin(), runs.end(), [wanted](const HistoryRun& run) {
      return wanted != 0 && run.summary.run == wanted;
    });
    if (kept != runs.end()) {
      chosen = kept->summary;
    } else if (!runs.empty()) {
      chosen = runs[std::min(fallbackRow, runs.size() - 1)].summary;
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
    std::vector<HistoryKeyword> rows = self->readKeywords(*chosen);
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
                           const std::vector<HistoryRun>& runs, const std::optional<RunSummary>& chosen,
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
    if (runs[i].summary.run == shown->run) selected = int(i);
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
  const std::optional<HistoryRun> line = runs_.at(row);
  const std::optional<RunSummary> run = line ? std::optional<RunSummary>(line->summary) : std::nullopt;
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
  inBackground([self, request, run = *run](const Show& show) {
    std::vector<HistoryKeyword> rows = self->readKeywords(run);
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
  const std::optional<HistoryKeyword> line = keywords_.at(row);
  const std::optional<KeywordRow> keyword = line ? std::optional<KeywordRow>(line->row) : std::nullopt;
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

void HistoryPage::keywordDoubleClicked() {
  const int row = controls_.selectedRow(WindowId::Rank, names().historyKeywordList);
  const std::optional<HistoryKeyword> keyword = keywords_.at(row);
  if (!keyword) return;
  const std::string url = keywordBrowserUrl(*keyword);
  if (!url.empty()) controls_.openInBrowser(url);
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

void HistoryPage::reportClicked() {
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  DateRange offered{beijingDateText(firstDayOfMonth(today)), beijingDateText(today)};
  ReportRange range;
  for (;;) {
    const std::optional<DateRange> chosen = controls_.askDateRange(gbk("导出达标报表"), offered);
    if (!chosen) return;
    range = reportRangeOf(*chosen, today);
    if (range.problem.empty()) break;
    controls_.messageBox(range.problem);
    offered = *chosen;
  }
  FileDialogRequest request;
  request.type = FileDialogKind::Save;
  request.filter = ".csv|*.csv";
  request.defaultExtension = ".csv";
  request.setFileName = true;
  request.fileName = onTargetReportFileName(range.from, range.to);
  const std::string& dialog = names().fileDialog;
  if (!controls_.showFileDialog(WindowId::Rank, dialog, request)) return;
  const std::string fileName = controls_.dialogFileName(WindowId::Rank, dialog);
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, range, fileName](const Show& show) {
    bool written = false;
    TextFileWriter file;
    if (!fileName.empty() && self->journal_.usable() && file.open(fileName)) {
      const std::vector<KeywordOnTarget> rows =
          self->journal_.onTargetReport(range.from, range.to, self->target_);
      // The report's lines end in CR LF, which the file's lines add.
      written = writeOnTargetReport(rows, self->target_, ReportFormat::csv, [&file](std::string_view line) {
        if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
        return file.writeLine(line);
      });
      // A journal that turned off while reading gave no rows: that is no report.
      written = file.close() && written && self->journal_.usable();
    }
    show([self, written] { self->controls_.messageBox(gbk(written ? "导出完毕" : "导出失败")); });
  });
}

std::shared_ptr<HistoryPage> bindHistoryHandlers(Controls& controls, Journal& journal) {
  std::shared_ptr<HistoryPage> page = HistoryPage::create(controls, journal, {}, settings().target);
  const RankWindowControls& rank = names();
  controls.bind(WindowId::Rank, "", ControlEvent::Created, [page] { page->windowCreated(); });
  controls.bind(WindowId::Rank, rank.historyRunList, ControlEvent::ListClicked,
                [page] { page->runClicked(); });
  controls.bind(WindowId::Rank, rank.historyKeywordList, ControlEvent::ListClicked,
                [page] { page->keywordClicked(); });
  controls.bind(WindowId::Rank, rank.historyKeywordList, ControlEvent::ListDoubleClicked,
                [page] { page->keywordDoubleClicked(); });
  controls.bind(WindowId::Rank, rank.historyExportButton, ControlEvent::Clicked,
                [page] { page->exportClicked(); });
  controls.bind(WindowId::Rank, rank.historyDeleteButton, ControlEvent::Clicked,
                [page] { page->deleteClicked(); });
  controls.bind(WindowId::Rank, rank.historyReportButton, ControlEvent::Clicked,
                [page] { page->reportClicked(); });
  return page;
}

void refreshHistory(HistoryPage& page) {
  page.refresh();
}

}  // namespace zv
