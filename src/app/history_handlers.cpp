/*
 * Drives the history part of the rank window: a list of runs, the keywords or competitors of the
 * chosen run, a chart, and the export, delete and report actions. A click or refresh takes a fresh
 * request number under mutex_, reads the journal through inBackground, and passes the result to
 * show, which brings it to the interface thread. A result meant for the lists or the chart is
 * dropped there if its number is no longer the current one, so a slow read cannot overwrite a
 * later choice. The shown run, charted keyword and view are shared under mutex_, which is released
 * before a control is called. The free functions turn journal rows into cell texts, chart points
 * and file names.
 */
#include "app/history_handlers.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "app/window_controls.h"
#include "app/window_design.h"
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
  // Runs when the last shared_ptr to this object goes, whether the lambda holding it ran or was
  // destroyed unused, so the count cannot stay up after a refusal.
  ~PendingRequest() { end_(); }
  // A copy would call end_ a second time and take the pending count below its true value.
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

// The case numbers are the list's column order. The rate is ready text that refresh fills in only
// for finished runs, so other runs show an empty cell; so does an unknown column.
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

// Blank cells mean "not known" here: a best position of 0, a target result not yet decided and a
// keyword without a month count each give empty text instead of a zero or a "no".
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
      // Two questions in one: the outer test asks whether a result exists at all, the dereferenced
      // one whether it is yes or no.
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
  // Pointers are sorted, so the keyword's own hits keep their order. The sort is stable: with
  // positions 7, 3, 3 the first of the two hits at 3 is tried first, then the other, then 7.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit* a, const Hit* b) { return a->position < b->position; });
  for (const Hit* hit : hits) {
    std::string url = browserUrlOf(hit->url);
    if (!url.empty()) return url;
  }
  return {};
}

// Joins the journal's rows, hits and month counts into one line per row, keeping the order of the
// rows. Rows and hits are taken by value so that their contents can be moved; monthDays may be
// null, which leaves the counts unset.
std::vector<HistoryKeyword> historyKeywords(std::vector<KeywordRow> rows, std::vector<KeywordHits> hits,
                                            int target,
                                            const std::unordered_map<Text, std::int32_t>* monthDays) {
  std::vector<HistoryKeyword> keywords(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    HistoryKeyword& keyword = keywords[i];
    keyword.row = std::move(rows[i]);
    // Until a row is final its best position may still change, so onTarget stays unset and the
    // cell blank.
    if (keyword.row.final) keyword.onTarget = isOnTarget(keyword.row.bestPosition, target);
    if (monthDays != nullptr) {
      if (const auto days = monthDays->find(keyword.row.keyword); days != monthDays->end()) {
        keyword.monthDays = days->second;
      }
    }
  }
  // The rows are in list order, keyword n at n - 1.
  for (KeywordHits& line : hits) {
    // Keyword 3 belongs at place 2. An index of 0 would wrap round to a huge place, which the
    // tests below refuse. The last test compares the row's own index, so if the rows have a gap
    // the hits are left out and not given to a neighbouring keyword.
    const std::size_t at = std::size_t(line.keywordIndex) - 1;
    if (line.keywordIndex >= 1 && at < keywords.size() &&
        keywords[at].row.keywordIndex == line.keywordIndex) {
      keywords[at].hits = std::move(line.hits);
    }
  }
  return keywords;
}

// ---- the keyword list with the followed competitors' columns

namespace {
// Columns 0 to 6 come from keywordCellText and column 7 is the first competitor. Adding a designed
// column means changing this number, the cases there and the window design together.
constexpr int kDesignedKeywordColumns = 7;
}  // namespace

// Swaps in a complete new list. The vector is built before the lock is taken, and a reader that
// already holds the old pointer goes on reading the old rows unharmed, since they are never
// changed in place.
void KeywordListRows::replace(std::vector<HistoryKeyword> rows,
                              std::shared_ptr<const CompetitorColumns> columns) {
  auto fresh = std::make_shared<const std::vector<HistoryKeyword>>(std::move(rows));
  std::lock_guard lock(mutex_);
  rows_ = std::move(fresh);
  // Null becomes an empty set of columns, so cellText and followedChanged can use the pointer
  // without testing it.
  columns_ = columns ? std::move(columns) : std::make_shared<const CompetitorColumns>();
  ++version_;
}

// Leaves the rows alone, for when only the followed competitors have changed. The columns must
// belong to the same run as the rows, because positions are looked up by keyword index.
void KeywordListRows::replaceColumns(std::shared_ptr<const CompetitorColumns> columns) {
  std::lock_guard lock(mutex_);
  columns_ = columns ? std::move(columns) : std::make_shared<const CompetitorColumns>();
  ++version_;
}

// Returns a copy, which stays valid after a later replace. A row of -1, as when nothing is
// selected, gives nullopt.
std::optional<HistoryKeyword> KeywordListRows::at(int row) const {
  const auto lines = rows();
  if (row < 0 || std::size_t(row) >= lines->size()) return std::nullopt;
  return (*lines)[std::size_t(row)];
}

std::shared_ptr<const CompetitorColumns> KeywordListRows::columns() const {
  std::lock_guard lock(mutex_);
  return columns_;
}

std::shared_ptr<const std::vector<HistoryKeyword>> KeywordListRows::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

int KeywordListRows::rowCount() const {
  return int(rows()->size());
}

std::string KeywordListRows::cellText(int row, int column) const {
  std::shared_ptr<const std::vector<HistoryKeyword>> lines;
  std::shared_ptr<const CompetitorColumns> columns;
  {
    // Both pointers are taken under one lock, so the cell never mixes the rows of one replace with
    // the columns of another. The text is made after the lock is released.
    std::lock_guard lock(mutex_);
    lines = rows_;
    columns = columns_;
  }
  if (row < 0 || std::size_t(row) >= lines->size() || column < 0) return {};
  if (column < kDesignedKeywordColumns) return keywordCellText((*lines)[std::size_t(row)], column);
  // Column 7 is host 0 and column 9 is host 2. A column past the last host can be asked for when
  // the columns have just shrunk, and gives empty text.
  const std::size_t host = std::size_t(column - kDesignedKeywordColumns);
  if (host >= columns->positions.size()) return {};
  // The rows are in list order, as the positions are.
  const std::vector<int>& positions = columns->positions[host];
  // An index of 0 wraps round to the largest value and fails the size test below, as does a
  // keyword beyond the positions read; both give a blank cell.
  const std::size_t keyword = std::size_t((*lines)[std::size_t(row)].row.keywordIndex) - 1;
  return keyword < positions.size() ? competitorPositionText(positions[keyword]) : std::string();
}

// Goes up with each replace and replaceColumns, so a different number tells a reader that cells it
// has kept may be out of date.
std::uint64_t KeywordListRows::rowsVersion() const {
  std::lock_guard lock(mutex_);
  return version_;
}

std::string KeywordListRows::toolTip(int row) const {
  const auto lines = rows();
  if (row < 0 || std::size_t(row) >= lines->size()) return {};
  return keywordToolTip((*lines)[std::size_t(row)]);
}

// The designed columns come first and the hosts follow in the given order, which must be that of
// CompetitorColumns::positions, since cellText finds a host by its column number alone. The window
// design must contain the keyword list: the result of the lookup is used directly.
std::vector<ListColumn> keywordColumnsWith(const std::vector<std::string>& hosts) {
  std::vector<ListColumn> columns = findControlDesign(WindowId::Rank, names().historyKeywordList)->columns;
  for (const std::string& host : hosts) columns.push_back({utf8ToGbk(host), 90});
  return columns;
}

// Keeps two cases apart: "-" for a host that was looked for and not on the pages, blank for any
// other value without a position.
std::string competitorPositionText(int position) {
  if (position > 0) return integerText(position);
  return position == kNotOnPages ? "-" : std::string();
}

// The rank is simply the place in the order received, counted from 1. Nothing is sorted here, and
// two equal rows still get different ranks.
std::vector<CompetitorLine> competitorLines(std::vector<CompetitorRow> rows) {
  std::vector<CompetitorLine> lines(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    lines[i].rank = int(i) + 1;
    lines[i].row = std::move(rows[i]);
  }
  return lines;
}

// The order must match the case numbers in competitorCellText.
const std::vector<ListColumn>& competitorColumns() {
  static const std::vector<ListColumn> columns{{gbk("排名"), 45},         {gbk("域名"), 190},
                                               {gbk("前10关键词数"), 95}, {gbk("平均最好排名"), 95},
                                               {gbk("变化"), 50},         {gbk("标记"), 90}};
  return columns;
}

std::string competitorCellText(const CompetitorLine& line, int column) {
  const CompetitorRow& row = line.row;
  switch (column) {
    case 0:
      return integerText(line.rank);
    case 1:
      return utf8ToGbk(row.host);
    case 2:
      return integerText(row.keywords);
    case 3:
      return competitorAverageText(row);
    case 4:
      return competitorChangeText(row);
    case 5: {
      std::string marks;
      if (row.ours) marks = gbk("我方");
      // The separator is added only after a first mark, so a host that is both ours and followed
      // reads "我方、已关注" and one that is only followed reads "已关注".
      if (row.named) marks += (marks.empty() ? "" : gbk("、")) + gbk("已关注");
      return marks;
    }
    default:
      return {};
  }
}

// Checks run from the most basic on: both dates must be readable, then in order, then not in the
// future. A single day is allowed, and so is a range ending today. The range is usable only when
// problem is empty, as from and to are filled even for a range that is refused.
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

// Dashes are taken out of each date, so 2024-05-01 to 2024-05-31 ends the name in
// "20240501-20240531.csv" and the one dash left separates the two days.
std::string onTargetReportFileName(BeijingDay from, BeijingDay to) {
  const auto compact = [](BeijingDay day) {
    std::string text = beijingDateText(day);
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
  };
  return gbk("达标报表-") + compact(from) + "-" + compact(to) + ".csv";
}

// Gives one chart point per journal point. A run that did not check the keyword, or did not find
// it, keeps its time but gets no position, so it is not mistaken for a real place.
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
  // The time goes down to the second, so two runs of one engine get different names unless they
  // started within the same second.
  return engineTitle(run.engine) + "-" + time + ".csv";
}

// ---- HistoryPage

HistoryPage::HistoryPage(Controls& controls, Journal& journal, Runner runner, int target)
    : controls_(controls),
      journal_(journal),
      runner_(std::move(runner)),
      target_(target),
      runs_(&runCellText),
      competitors_(&competitorCellText) {
  // An empty runner selects the shared background threads; a caller may pass its own to decide
  // where and when the work runs.
  if (!runner_) {
    runner_ = [](std::function<void()> work) { return backgroundThreads().start(std::move(work)); };
  }
}

// The page has to be owned by a shared_ptr from the start, because inBackground calls
// shared_from_this.
std::shared_ptr<HistoryPage> HistoryPage::create(Controls& controls, Journal& journal, Runner runner,
                                                 int target) {
  return std::shared_ptr<HistoryPage>(new HistoryPage(controls, journal, std::move(runner), target));
}

// Called by PendingRequest's destructor on whichever thread lets go last, so it must not be
// reached while that thread holds mutex_.
void HistoryPage::finishOne() {
  std::lock_guard lock(mutex_);
  if (--pending_ == 0) idle_.notify_all();
}

// The one way this page leaves the calling thread. The work gets a show function, which it may
// call several times or not at all; refresh, for instance, shows the runs first and the keywords
// later. The request counts as pending until the work and each result it handed over are finished
// or dropped.
void HistoryPage::inBackground(std::function<void(const Show& show)> work) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the runner is called, so busy and waitUntilIdle see the request even if its
    // thread has not started yet.
    ++pending_;
  }
  // Keeps the page alive until the work and its results are gone, even if the other owners let go
  // meanwhile.
  std::shared_ptr<HistoryPage> self = shared_from_this();
  auto pending = std::make_shared<PendingRequest>([self] { self->finishOne(); });
  // A runner that refuses drops the work, and with it the request's mark.
  runner_([self, pending, work = std::move(work)] {
    const Show show = [&self, &pending](std::function<void()> result) {
      // The result carries its own hold on pending, so the request outlasts the work itself.
      // Passing false means the worker does not wait for the interface thread and can read on.
      self->controls_.runOnInterfaceThread([pending, result = std::move(result)] { result(); }, false);
    };
    work(show);
  });
}

bool HistoryPage::busy() const {
  std::lock_guard lock(mutex_);
  return pending_ > 0;
}

// Do not call this on the interface thread while results are still due there: they need that
// thread to run, and the count would never reach 0.
void HistoryPage::waitUntilIdle() const {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

// 0 stands for "no run shown", which windowCreated relies on.
RunId HistoryPage::shownRun() const {
  std::lock_guard lock(mutex_);
  return shown_ ? shown_->run : 0;
}

// Gives the days on target this month by keyword for one engine, from a copy kept per engine for
// the current Beijing day. The journal is read without the lock, so two threads may both read the
// report; either result will do. The map is shared and const, so a caller can go on using it after
// the kept copy is reset.
std::shared_ptr<const std::unordered_map<Text, std::int32_t>> HistoryPage::monthDays(EngineKind engine) {
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (monthDaysToday_ == today && monthDays_[engineSlot(engine)]) return monthDays_[engineSlot(engine)];
    // Remembered so that a refresh during the read is noticed below. The counts are then still
    // returned to this caller but not kept, since they may predate the change that caused the
    // refresh.
    generation = monthDaysGeneration_;
  }
  auto days = std::make_shared<std::unordered_map<Text, std::int32_t>>();
  for (const KeywordOnTarget& row : journal_.onTargetReport(firstDayOfMonth(today), today, target_)) {
    // The report covers all engines, so others are skipped. A row without a lastDay is left out
    // too, which leaves its cell blank instead of showing 0.
    if (row.engine == engine && row.lastDay) days->emplace(row.keyword, row.daysOnTarget);
  }
  std::lock_guard lock(mutex_);
  if (generation == monthDaysGeneration_) {
    if (monthDaysToday_ != today) {
      // monthDaysToday_ dates the copies of all engines at once. Without this reset, another
      // engine's counts from yesterday would pass as today's.
      for (auto& engineDays : monthDays_) engineDays.reset();
      monthDaysToday_ = today;
    }
    monthDays_[engineSlot(engine)] = days;
  }
  return days;
}

// Reads what the keyword view needs for one run. It goes to the journal several times, so call it
// from work given to inBackground and without holding mutex_, which monthDays locks itself.
HistoryPage::KeywordLines HistoryPage::readKeywords(const RunSummary& run) {
  std::vector<KeywordRow> rows = journal_.keywordRows(run.run);
  std::vector<KeywordHits> hits = journal_.runHits(run.run);
  const auto days = monthDays(run.engine);
  KeywordLines lines;
  lines.rows = historyKeywords(std::move(rows), std::move(hits), target_, days.get());
  lines.columns = readCompetitorColumns(run.run, nullptr);
  return lines;
}

// Reads the followed competitors' positions in a run, in the journal's order. Columns already
// known are copied instead of read: if A and B are known and C has just been followed, only C is
// read. Known columns of another run are ignored, as their positions say nothing about this one.
std::shared_ptr<const CompetitorColumns> HistoryPage::readCompetitorColumns(RunId run,
                                                                            const CompetitorColumns* known) {
  auto columns = std::make_shared<CompetitorColumns>();
  columns->run = run;
  for (std::string& host : journal_.competitors()) {
    const std::vector<int>* read = nullptr;
    if (known && known->run == run) {
      const auto same = std::find(known->hosts.begin(), known->hosts.end(), host);
      if (same != known->hosts.end()) read = &known->positions[std::size_t(same - known->hosts.begin())];
    }
    std::vector<int> positions = read ? *read : journal_.competitorPositions(run, host);
    // The host is moved away only now, after the search and the journal call have used it. Hosts
    // and positions grow together, so the same index fits both.
    columns->hosts.push_back(std::move(host));
    columns->positions.push_back(std::move(positions));
  }
  return columns;
}

void HistoryPage::showKeywords(KeywordLines lines) {
  keywords_.replace(std::move(lines.rows), std::move(lines.columns));
  // In the competitor view the rows wait for the view to turn back.
  if (view() == HistoryView::keywords) showView();
}

HistoryView HistoryPage::view() const {
  std::lock_guard lock(mutex_);
  return view_;
}

// One list control serves both views, so turning the view means giving it another row source
// together with the matching columns. Call it also when only the competitor columns have changed,
// because the headings are set here.
void HistoryPage::showView() {
  const std::string& list = names().historyKeywordList;
  if (view() == HistoryView::keywords) {
    controls_.setListRows(WindowId::Rank, list, &keywords_);
    controls_.setListColumns(WindowId::Rank, list, keywordColumnsWith(keywords_.columns()->hosts));
    // The button names the view that a click will turn to, not the one now shown.
    controls_.setText(WindowId::Rank, names().historyViewButton, gbk("竞争对手"));
    // The keyword whose chart is shown is selected again.
    std::optional<KeywordRow> charted;
    {
      std::lock_guard lock(mutex_);
      charted = charted_;
    }
    // Rows are in list order, so keyword 3 is row 2.
    if (charted) controls_.setSelectedRow(WindowId::Rank, list, charted->keywordIndex - 1);
  } else {
    controls_.setListRows(WindowId::Rank, list, &competitors_);
    controls_.setListColumns(WindowId::Rank, list, competitorColumns());
    controls_.setText(WindowId::Rank, names().historyViewButton, gbk("关键词"));
  }
}

// Empties what belongs to the previous run, so its keywords, competitors and chart do not stand
// under a newly chosen run while that one is being read. The row sources stay attached; the list
// only has to show that they are empty.
void HistoryPage::clearRunViews() {
  keywords_.replace({}, nullptr);
  competitors_.replace({});
  controls_.showNewListRows(WindowId::Rank, names().historyKeywordList);
  clearChart();
}

// The caller must have taken the request number from competitorsRequest_ under the lock, and have
// set competitorsRun_ to this run. A run without a table gives an empty list.
void HistoryPage::readCompetitors(std::uint64_t request, RunId run) {
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, request, run](const Show& show) {
    std::optional<CompetitorTable> table = self->journal_.competitorTable(run);
    std::vector<CompetitorLine> lines =
        competitorLines(table ? std::move(table->rows) : std::vector<CompetitorRow>());
    show([self, request, lines = std::move(lines)]() mutable {
      {
        // The lock covers only the comparison: view() below locks mutex_ again, so holding it any
        // longer would block this thread on itself.
        std::lock_guard lock(self->mutex_);
        if (request != self->competitorsRequest_) return;
      }
      self->competitors_.replace(std::move(lines));
      // In the keyword view the rows just wait in competitors_ until showView attaches them.
      if (self->view() == HistoryView::competitors) {
        self->controls_.showNewListRows(WindowId::Rank, names().historyKeywordList);
      }
    });
  });
}

// Export and delete need a chosen run, which the caller knows; the report covers a range of days,
// so it depends on the journal alone.
void HistoryPage::showButtons(bool enabled) {
  setPanelButtonEnabled(controls_, names().historyExportButton, enabled);
  setPanelButtonEnabled(controls_, names().historyDeleteButton, enabled);
  setPanelButtonEnabled(controls_, names().historyReportButton, journal_.usable());
}

// Forgetting charted_ keeps showView from selecting the old keyword and followedChanged from
// drawing it again. It does not advance chartRequest_: callers that change the run do so first, or
// a chart still being read would appear after the clearing.
void HistoryPage::clearChart() {
  {
    std::lock_guard lock(mutex_);
    charted_.reset();
  }
  controls_.setChartSeries(WindowId::Rank, names().historyChart, {}, {});
}

// The page can outlive the window, so a window loaded again gets its row sources, view and buttons
// back from the page's state before the refresh reads the journal anew.
void HistoryPage::windowCreated() {
  controls_.setListRows(WindowId::Rank, names().historyRunList, &runs_);
  showView();
  showButtons(shownRun() != 0);
  refresh();
}

// Reads the runs again and shows them, followed by the keywords of the chosen run. Without the
// rank window it does nothing, which loses nothing, as windowCreated refreshes.
void HistoryPage::refresh() {
  if (!controls_.windowExists(WindowId::Rank)) return;
  std::uint64_t runsRequest = 0, keywordsRequest = 0;
  RunId wanted = 0;
  std::size_t fallbackRow = 0;
  {
    std::lock_guard lock(mutex_);
    runsRequest = ++runsRequest_;
    // Taking a keywords number as well makes earlier keyword reads out of date, and lets showRuns
    // see whether a click came in between.
    keywordsRequest = ++keywordsRequest_;
    wanted = shown_ ? shown_->run : 0;
    // Used for one refresh only: the exchange puts back 0, so later refreshes fall back to the
    // first row again.
    fallbackRow = std::exchange(rowAfterDelete_, 0);
    // A run may have ended or gone: the days on target are read again.
    for (auto& engineDays : monthDays_) engineDays.reset();
    // Clearing the copies is not enough: a read that began before this point would otherwise store
    // its old counts afterwards.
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
        // A run that has not finished keeps an empty rate even if the journal offers one.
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
      // If row 4 of five runs was deleted, four are left and min(4, 3) picks the new last row. If
      // row 1 was deleted, row 1 now holds the run that followed it.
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
    KeywordLines lines = self->readKeywords(*chosen);
    show([self, keywordsRequest, lines = std::move(lines)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        // A click or a change of followed competitors since then has started its own read, so
        // these lines are dropped.
        if (keywordsRequest != self->keywordsRequest_) return;
      }
      self->showKeywords(std::move(lines));
    });
  });
}

// Puts the result of a refresh on the window. The run list is always brought up to date, but the
// choice of run is taken over only if nothing has taken a newer keywords number since the refresh
// began.
void HistoryPage::showRuns(std::uint64_t runsRequest, std::uint64_t keywordsRequest,
                           const std::vector<HistoryRun>& runs, const std::optional<RunSummary>& chosen,
                           const Text& note) {
  std::optional<RunSummary> shown;
  bool runChanged = false;
  std::uint64_t competitorsRequest = 0;
  {
    std::lock_guard lock(mutex_);
    if (runsRequest != runsRequest_) return;  // a later refresh shows the runs
    runs_.replace(runs);
    // A click since the refresh began chose the run itself, and its own query fills the keywords.
    if (keywordsRequest == keywordsRequest_) {
      // Having no run before or none now also counts as a change, so the views are cleared when
      // the last run has gone. If the same run stays, its keywords and chart stay visible until
      // the new rows arrive.
      runChanged = !shown_ || !chosen || shown_->run != chosen->run;
      shown_ = chosen;
      // Drops a chart still being read for the old run. For the same run it may still arrive.
      if (runChanged) ++chartRequest_;
      // The run's table is read again: the run may have gone on since.
      competitorsRun_ = 0;
      ++competitorsRequest_;
      if (view_ == HistoryView::competitors && shown_) {
        competitorsRun_ = shown_->run;
        competitorsRequest = competitorsRequest_;
      }
    }
    shown = shown_;
  }
  controls_.showNewListRows(WindowId::Rank, names().historyRunList);
  int selected = -1;
  for (std::size_t i = 0; shown && i < runs.size(); ++i) {
    // Found by run id, not by the old row, since a new run shifts the rows. If the shown run is
    // not in the list, -1 is selected.
    if (runs[i].summary.run == shown->run) selected = int(i);
  }
  controls_.setSelectedRow(WindowId::Rank, names().historyRunList, selected);
  controls_.setText(WindowId::Rank, names().historyNote, note);
  // This must come before readCompetitors: with a runner that does its work at once, the new rows
  // would otherwise be wiped as soon as they were shown.
  if (runChanged) clearRunViews();
  if (competitorsRequest != 0) readCompetitors(competitorsRequest, shown->run);
  showButtons(shown.has_value());
}

// Makes the clicked run the shown one: the views are emptied at once, then filled as the reads
// come in. The competitor table is read only if its view is open; otherwise viewClicked reads it
// later.
void HistoryPage::runClicked() {
  const int row = controls_.selectedRow(WindowId::Rank, names().historyRunList);
  const std::optional<HistoryRun> line = runs_.at(row);
  const std::optional<RunSummary> run = line ? std::optional<RunSummary>(line->summary) : std::nullopt;
  std::uint64_t request = 0, competitorsRequest = 0;
  {
    std::lock_guard lock(mutex_);
    // Clicking the same run again keeps its chart and selection and saves a read.
    if (run && shown_ && shown_->run == run->run) return;  // already shown
    if (!run && !shown_) return;
    shown_ = run;
    // Also tells a refresh still under way that the user has chosen, so showRuns leaves shown_
    // alone.
    request = ++keywordsRequest_;
    ++chartRequest_;
    // 0 marks the table as not read for this run, and the new number discards a table still on its
    // way for the old one.
    competitorsRun_ = 0;
    ++competitorsRequest_;
    if (view_ == HistoryView::competitors && run) {
      competitorsRun_ = run->run;
      competitorsRequest = competitorsRequest_;
    }
  }
  clearRunViews();
  showButtons(run.has_value());
  if (!run) return;
  if (competitorsRequest != 0) readCompetitors(competitorsRequest, run->run);
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, request, run = *run](const Show& show) {
    KeywordLines lines = self->readKeywords(run);
    show([self, request, lines = std::move(lines)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        if (request != self->keywordsRequest_) return;
      }
      self->showKeywords(std::move(lines));
    });
  });
}

// The same list event means two things, depending on the view: a competitor's host is copied to
// the box, a keyword is charted.
void HistoryPage::keywordClicked() {
  const int row = controls_.selectedRow(WindowId::Rank, names().historyKeywordList);
  if (view() == HistoryView::competitors) {
    // The host goes into the box, to follow it or stop following it.
    if (const std::optional<CompetitorLine> line = competitors_.at(row)) {
      controls_.setText(WindowId::Rank, names().historyCompetitorBox, utf8ToGbk(line->row.host));
    }
    return;
  }
  const std::optional<HistoryKeyword> line = keywords_.at(row);
  std::optional<RunSummary> run;
  {
    std::lock_guard lock(mutex_);
    run = shown_;
  }
  // The list may have been emptied or the run deselected between the click and this point.
  if (!run || !line) return;
  drawChart(*run, line->row);
}

// Records the keyword as charted, then reads our own series and those of the followed competitors
// across the runs of the same list and engine. Advancing chartRequest_ means that of several quick
// clicks only the last is drawn.
void HistoryPage::drawChart(const RunSummary& run, const KeywordRow& keyword) {
  std::uint64_t request = 0;
  {
    std::lock_guard lock(mutex_);
    request = ++chartRequest_;
    charted_ = keyword;
  }
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, request, run, keyword](const Show& show) {
    Journal& journal = self->journal_;
    std::vector<ChartSeries> series;
    series.push_back(
        {gbk("我方"), chartPointsOf(journal.bestPositionSeries(run.list, run.engine, keyword.keywordIndex))});
    std::vector<std::string> hosts = journal.competitors();
    // Only the first kChartCompetitors hosts, in the journal's order, are drawn; the rest still
    // have their columns in the keyword list.
    if (hosts.size() > std::size_t(kChartCompetitors)) hosts.resize(std::size_t(kChartCompetitors));
    for (const std::string& host : hosts) {
      series.push_back({utf8ToGbk(host), chartPointsOf(journal.competitorSeries(host, run.list, run.engine,
                                                                                keyword.keywordIndex))});
    }
    Text title = keyword.keyword + " (" + engineTitle(run.engine) + ")";
    show([self, request, title = std::move(title), series = std::move(series)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        if (request != self->chartRequest_) return;
      }
      self->controls_.setChartSeries(WindowId::Rank, names().historyChart, title, std::move(series));
    });
  });
}

void HistoryPage::keywordDoubleClicked() {
  if (view() != HistoryView::keywords) return;
  const int row = controls_.selectedRow(WindowId::Rank, names().historyKeywordList);
  const std::optional<HistoryKeyword> keyword = keywords_.at(row);
  if (!keyword) return;
  const std::string url = keywordBrowserUrl(*keyword);
  if (!url.empty()) controls_.openInBrowser(url);
}

// Turns the list to the other view. What is already read shows at once; for a run whose table was
// not yet asked for, the competitor list starts empty and fills when the read ends.
void HistoryPage::viewClicked() {
  std::optional<RunSummary> run;
  std::uint64_t request = 0;
  {
    std::lock_guard lock(mutex_);
    view_ = view_ == HistoryView::keywords ? HistoryView::competitors : HistoryView::keywords;
    run = shown_;
    // The table is read when first shown for a run.
    if (view_ == HistoryView::competitors && run && competitorsRun_ != run->run) {
      competitorsRun_ = run->run;
      request = ++competitorsRequest_;
    }
  }
  showView();
  if (request != 0) readCompetitors(request, run->run);
}

bool HistoryPage::journalUsableForCompetitors() {
  if (journal_.usable()) return true;
  controls_.messageBox(gbk("历史记录不可用，无法保存关注的竞争对手"));
  return false;
}

// Checks the host before anything is sent to the journal, then follows it in the background. The
// box and the lists change only once the journal has confirmed.
void HistoryPage::followClicked() {
  const std::string& box = names().historyCompetitorBox;
  const Text written = controls_.text(WindowId::Rank, box);
  // A character that code page 936 lacks came into the box as "?", which no host holds.
  const CheckedHost checked = controls_.textFitsCodePage(WindowId::Rank, box)
                                  ? checkCompetitorHost(gbkToUtf8(written))
                                  : CheckedHost{{}, HostProblem::character};
  if (checked.problem != HostProblem::none) {
    controls_.messageBox(hostProblemMessage(checked.problem));
    return;
  }
  if (!journalUsableForCompetitors()) return;
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, host = checked.host, written](const Show& show) {
    const bool added = self->journal_.addCompetitor(host);
    // The written text goes along to be compared with the box when the answer comes.
    show([self, added, written] {
      if (!added) {
        self->controls_.messageBox(gbk("关注失败：历史记录不可用"));
        return;
      }
      // The box is emptied unless the user has typed something else meanwhile.
      const std::string& box = names().historyCompetitorBox;
      if (self->controls_.text(WindowId::Rank, box) == written)
        self->controls_.setText(WindowId::Rank, box, {});
      self->followedChanged();
    });
  });
}

// The text is only trimmed and put in lower case, without the full host check that following
// makes; a host that is not followed is reported by the journal's answer.
void HistoryPage::unfollowClicked() {
  const std::string& box = names().historyCompetitorBox;
  const Text written = controls_.text(WindowId::Rank, box);
  const std::string host = lowerText(trimmedBlanks(gbkToUtf8(written)));
  if (host.empty()) {
    controls_.messageBox(hostProblemMessage(HostProblem::empty));
    return;
  }
  if (!journalUsableForCompetitors()) return;
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, host, written](const Show& show) {
    const bool removed = self->journal_.removeCompetitor(host);
    // Asked after the removal, so that a failure can be told apart: a journal still usable means
    // the host was not followed.
    const bool usable = self->journal_.usable();
    show([self, removed, usable, host, written] {
      if (!removed) {
        self->controls_.messageBox(usable ? gbk("没有关注这个网站：") + utf8ToGbk(host)
                                          : gbk("取消关注失败：历史记录不可用"));
        return;
      }
      const std::string& box = names().historyCompetitorBox;
      if (self->controls_.text(WindowId::Rank, box) == written)
        self->controls_.setText(WindowId::Rank, box, {});
      self->followedChanged();
    });
  });
}

// Brings everything that depends on the followed competitors up to date: the table with its marks,
// the keyword list's extra columns and the chart. With no run shown there is nothing to redo.
void HistoryPage::followedChanged() {
  std::optional<RunSummary> run;
  std::optional<KeywordRow> charted;
  std::uint64_t keywordsRequest = 0, competitorsRequest = 0;
  {
    std::lock_guard lock(mutex_);
    run = shown_;
    if (!run) return;
    charted = charted_;
    // Rows still being read carry the old set of competitors, so their result is made out of date
    // here.
    keywordsRequest = ++keywordsRequest_;
    competitorsRun_ = 0;
    ++competitorsRequest_;
    if (view_ == HistoryView::competitors) {
      competitorsRun_ = run->run;
      competitorsRequest = competitorsRequest_;
    }
  }
  if (competitorsRequest != 0) readCompetitors(competitorsRequest, run->run);
  // The keyword list keeps its rows and takes the columns anew, reading only the competitor that is new;
  // rows still being read are read again whole.
  std::shared_ptr<HistoryPage> self = shared_from_this();
  inBackground([self, keywordsRequest, run = *run](const Show& show) {
    const std::shared_ptr<const CompetitorColumns> known = self->keywords_.columns();
    // clearRunViews empties the columns' run along with the rows, so a match means that the list
    // already holds this run's rows.
    const bool haveRows = known->run == run.run && !self->keywords_.rows()->empty();
    std::optional<KeywordLines> lines;
    std::shared_ptr<const CompetitorColumns> columns;
    if (haveRows) {
      columns = self->readCompetitorColumns(run.run, known.get());
    } else {
      lines = self->readKeywords(run);
    }
    show([self, keywordsRequest, lines = std::move(lines), columns = std::move(columns)]() mutable {
      {
        std::lock_guard lock(self->mutex_);
        if (keywordsRequest != self->keywordsRequest_) return;
      }
      if (lines) {
        self->showKeywords(std::move(*lines));
        return;
      }
      self->keywords_.replaceColumns(columns);
      // Showing new rows alone would not do, as the headings change with the hosts.
      if (self->view() == HistoryView::keywords) self->showView();
    });
  });
  if (charted) drawChart(*run, *charted);
}

void HistoryPage::exportClicked() {
  // Copies the run under the lock and releases it before the dialog opens, since other handlers
  // may need mutex_ while the user decides.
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
    // An empty file name counts as a failed export, and the journal is not asked to write.
    const bool written = !fileName.empty() && self->journal_.exportCsv(id, fileName);
    show([self, written] { self->controls_.messageBox(gbk(written ? "导出完毕" : "导出失败")); });
  });
}

// Deletes the shown run after a question, then lets refresh choose its neighbour.
void HistoryPage::deleteClicked() {
  const std::optional<RunSummary> run = [this] {
    std::lock_guard lock(mutex_);
    return shown_;
  }();
  if (!run) return;
  // A run recorded as running but interrupted is no longer going on, so it may be deleted.
  if (run->state == RunState::running && !run->interrupted) {
    controls_.messageBox(gbk("这次检测还在进行，不能删除"));
    return;
  }
  if (!controls_.askYesNo(gbk("确定删除这次检测的记录吗？"))) return;
  // Read before the deletion, while the row still belongs to this run.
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
        // No selection gives -1, which as an unsigned number would be huge and make refresh choose
        // the last run; it becomes 0, the first row.
        self->rowAfterDelete_ = std::size_t(std::max(row, 0));
      }
      self->refresh();
    });
  });
}

// Asks for a range of days until it is valid or the user cancels, then for a file, and writes the
// report in the background.
void HistoryPage::reportClicked() {
  // Taken once, so the range offered and the check against the future use the same day even if
  // midnight passes while the dialog is open.
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  DateRange offered{beijingDateText(firstDayOfMonth(today)), beijingDateText(today)};
  ReportRange range;
  for (;;) {
    const std::optional<DateRange> chosen = controls_.askDateRange(gbk("导出达标报表"), offered);
    if (!chosen) return;
    range = reportRangeOf(*chosen, today);
    if (range.problem.empty()) break;
    controls_.messageBox(range.problem);
    // Offers the user's own dates again, so that only the wrong one has to be corrected.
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
    // The journal is tested before the file is opened, so an unusable journal does not touch a
    // file already there.
    if (!fileName.empty() && self->journal_.usable() && file.open(fileName)) {
      const std::vector<KeywordOnTarget> rows =
          self->journal_.onTargetReport(range.from, range.to, self->target_);
      // The report's lines end in CR LF, which the file's lines add.
      written = writeOnTargetReport(rows, self->target_, ReportFormat::csv, [&file](std::string_view line) {
        // A line "a,b" plus CR LF is written as "a,b"; left in, the ending would come out twice.
        // Only the view is shortened, nothing is copied.
        if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") line.remove_suffix(2);
        return file.writeLine(line);
      });
      // A journal that turned off while reading gave no rows: that is no report.
      written = file.close() && written && self->journal_.usable();
    }
    show([self, written] { self->controls_.messageBox(gbk(written ? "导出完毕" : "导出失败")); });
  });
}

// Each handler holds the page by shared_ptr, so it lives at least as long as the bindings. The
// target is read from the settings once, here; a later change does not reach this page.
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
  controls.bind(WindowId::Rank, rank.historyViewButton, ControlEvent::Clicked,
                [page] { page->viewClicked(); });
  controls.bind(WindowId::Rank, rank.historyFollowButton, ControlEvent::Clicked,
                [page] { page->followClicked(); });
  controls.bind(WindowId::Rank, rank.historyUnfollowButton, ControlEvent::Clicked,
                [page] { page->unfollowClicked(); });
  return page;
}

// Like refresh itself, does nothing while the rank window does not exist.
void refreshHistory(HistoryPage& page) {
  page.refresh();
}

}  // namespace zv
