#pragma once
// The journal: every run and every outcome of its checks, kept on disk (SQLite, WAL) as they happen, so
// that an interrupted run can go on where it stood and the ranks of different days can be compared.
//
// One database per user, `zelvoran.sqlite` in the data folder. Workers hand outcomes over with record(),
// which never waits for the disk: a writer thread of the journal's own writes them in transactions that
// commit at least every 250 ms. Whatever goes wrong with the database (locked, full, read-only, corrupt,
// written by a newer program) turns the journal off with one message, and everything else goes on:
// record() stays cheap, the queries give nothing.
//
// A run, as a front end drives it: storeList(the keyword list); findUnfinished(...) and, when the user
// takes it up, reopenRun + finalOutcomes (the hits and counters to restore, the keywords to skip), else
// beginRun; record() for every attempt; endRun(finished or stopped). The queries include everything
// handed over before them (they flush first) and give nothing while the journal is off.
//
// Every member may be called from any thread. Texts are program text (code page 936) unless noted.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/competitors.h"
#include "journal/on_target.h"
#include "state/check_outcome.h"
#include "state/engine_kind.h"
#include "state/keyword_list.h"
#include "support/text.h"

namespace zv {

using ListId = std::int64_t;  // 0: none
using RunId = std::int64_t;   // 0: none

enum class RunState { running, finished, stopped };

// A run that did not finish and may be taken up again.
struct UnfinishedRun {
  RunId run = 0;
  RunState state = RunState::stopped;  // running: left running by a process that has ended
  std::int32_t finalCount = 0;         // keywords with a final outcome
  std::int32_t keywordCount = 0;
  std::int32_t rankedCount = 0;
  std::int64_t startedAt = 0;  // seconds since 1970 (UTC)
};

// A keyword's final outcome in a run.
struct FinalOutcome {
  std::int32_t keywordIndex = 0;
  CheckOutcome outcome = CheckOutcome::not_ranked;
  BlockPositions positions;
};

// One line of the list of runs.
struct RunSummary {
  RunId run = 0;
  EngineKind engine = EngineKind::Pc;
  Text company;
  ListId list = 0;
  std::int64_t startedAt = 0;  // seconds since 1970 (UTC)
  std::int64_t endedAt = 0;    // 0 while running
  RunState state = RunState::running;
  bool interrupted = false;  // running, but the process that ran it has ended
  std::int32_t keywordCount = 0;
  std::int32_t finalCount = 0;
  std::int32_t rankedCount = 0;
  std::int32_t failedCount = 0;  // keywords whose attempts all failed, so far
};

// One keyword of a run, compared with the previous finished run of the same engine and list.
struct KeywordRow {
  std::int32_t keywordIndex = 0;
  Text keyword;
  std::optional<CheckOutcome> outcome;  // the final one, else the last attempt's; empty: never checked
  bool final = false;                   // `outcome` is the keyword's final outcome in the run
  Text positions;
  int bestPosition = 0;        // the lowest position; 0 when not ranked
  Text change;                 // "↑3", "↓2", "新进", "掉出" or empty
  std::int64_t checkedAt = 0;  // seconds since 1970 (UTC); 0 when never checked
  int attempts = 0;
  Text reason;  // why the last attempt did not end final; empty for a final outcome
};

// The hits of a keyword's ranked final outcome in a run, in the order they were found (texts UTF-8).
struct KeywordHits {
  std::int32_t keywordIndex = 0;
  Hits hits;
};

// One run in a keyword's chart.
struct PositionPoint {
  RunId run = 0;
  std::int64_t startedAt = 0;
  bool checked = false;  // the keyword has a final outcome in this run
  int bestPosition = 0;  // 0: not ranked (a gap in the chart)
};

// Figures of the hand-over and the writer, for benchmarks and tests.
struct JournalStats {
  std::uint64_t recorded = 0;    // records handed over while the journal was usable
  std::uint64_t written = 0;     // records committed
  std::uint64_t overflowed = 0;  // records that found the hand-over ring full and took the slower way
  std::uint64_t commits = 0;
  double writerCpuSeconds = 0;  // CPU time of the writer thread
};

struct JournalOptions {
  // Called with the message, from whichever thread met the problem (the opening thread or the writer),
  // once when the journal turns off, and once when a broken database was put aside. It must not call the
  // journal back: the writer may be the caller.
  std::function<void(const Text& message)> onMessage;
  // The database file may grow to at most this many pages (0: no limit); for tests of a full disk.
  int maxPageCount = 0;
  // How long a write waits for another copy of the program that holds the database.
  int busyTimeoutMilliseconds = 10000;
};

class Journal {
 public:
  // The database in `folder` (as the system names files, e.g. settings().dataDir), made with the folder
  // when missing. Never throws and never gives null: when the database cannot be used, the journal is
  // off and message() says why.
  static std::unique_ptr<Journal> open(const std::string& folder, JournalOptions options = {});
  ~Journal();  // writes what was handed over, then stops the writer
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  static constexpr const char* kFileName = "zelvoran.sqlite";

  bool usable() const;
  // The one message for the user ("历史记录无法保存：…"), or what was done with a broken database;
  // empty when there is nothing to say.
  Text message() const;
  // The database file, as the system names files.
  const std::string& fileName() const;

  // The list's id; a list stored before with the same keywords in the same order gets its old id.
  // 0 when the journal is off.
  ListId storeList(const KeywordList& keywords);
  // A new run in state running, owned by this process; 0 when the journal is off.
  RunId beginRun(EngineKind engine, const Text& company, ListId list, std::int32_t keywordCount);
  // Hands an attempt over without waiting for the disk or for other workers: a slot of a ring is claimed
  // without a lock (a lock is taken only to wake a sleeping writer, once per round); when the writer
  // falls behind and the ring is full, the record goes onto a list instead. Attempts that did not end
  // final are recorded with their reason and status. Cheap and without effect while the journal is off.
  // The time of the hand-over is the outcome's time.
  void record(RunId run, AttemptReport report);
  // The run ends (finished or stopped); written after every record handed over before.
  void endRun(RunId run, RunState state);
  // Waits until everything handed over before has been committed.
  void flush();

  // Of the runs of the engine, company and list that no living process holds (another live copy's
  // running run is its own), the newest, when it is unfinished: stopped, or left running by a process
  // that has ended.
  std::optional<UnfinishedRun> findUnfinished(EngineKind engine, const Text& company, ListId list);
  // The run's final outcomes in the order of its keyword list.
  std::vector<FinalOutcome> finalOutcomes(RunId run);
  // Takes an unfinished run up again: running, owned by this process. False when it is finished,
  // unknown, or running in a live process.
  bool reopenRun(RunId run);

  // The runs, newest first.
  std::vector<RunSummary> runs();
  std::optional<RunSummary> runSummary(RunId run);
  // The finished run of the same engine and list that started last before `run` (the one its changes are
  // against); 0 when there is none.
  RunId previousFinishedRun(RunId run);
  // Every keyword of the run's list, in list order.
  std::vector<KeywordRow> keywordRows(RunId run);
  // The hits of every keyword of the run that ranked, in list order; keywords without any are left out.
  std::vector<KeywordHits> runHits(RunId run);
  // The keyword's best position in each run of the list on the engine, oldest first.
  std::vector<PositionPoint> bestPositionSeries(ListId list, EngineKind engine, std::int32_t keywordIndex);
  // Deletes a run and everything recorded for it (and its list when no run uses it any more). False
  // when the run is running in a live process or the journal is off.
  bool deleteRun(RunId run);
  // Every finished run's 上词率 against `target`, newest first.
  std::vector<RunOnTarget> runsOnTarget(int target);
  // Every keyword and engine of the finished runs that started in the Beijing days from..to (both
  // included), first the PC engine's, each in the order first met; with nothing for a backwards range.
  std::vector<KeywordOnTarget> onTargetReport(BeijingDay from, BeijingDay to, int target);

  // The run's competitor table (competitors.h); empty for an unknown run or with the journal off.
  std::optional<CompetitorTable> competitorTable(RunId run);
  // The competitors the user named, by name.
  std::vector<std::string> competitors();
  // Names a competitor (checkCompetitorHost; a host named before stays as it was). False for a host that
  // is refused or with the journal off.
  bool addCompetitor(std::string_view host);
  // False when it was not named.
  bool removeCompetitor(std::string_view host);
  // The host's best position on the run's kept pages for every keyword of the run's list in order:
  // kNotOnPages when it stood on none of them, kNoPages when the keyword has no kept page.
  std::vector<int> competitorPositions(RunId run, std::string_view host);
  // The host's best position for the keyword in each run of the list on the engine, oldest first, as
  // bestPositionSeries gives ours; `checked` is whether the keyword has a kept page in the run.
  std::vector<PositionPoint> competitorSeries(std::string_view host, ListId list, EngineKind engine,
                                              std::int32_t keywordIndex);

  // The run as UTF-8 CSV with a byte-order mark: keyword, engine, outcome, positions, best position,
  // change, checked time. `fileName` is program text. False when the file cannot be written.
  bool exportCsv(RunId run, const std::string& fileName);

  JournalStats stats() const;

  class Impl;

 private:
  explicit Journal(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The texts the history shows (code page 936).
Text runStateText(const RunSummary& run);  // "进行中", "已完成", "已停止", "已中断"
Text outcomeText(
    std::optional<CheckOutcome> outcome);  // "有排名", "无排名", "被拦截", "失败", "无法识别", "未检测"
// "↑3", "↓2", "新进", "掉出" or empty. `previousBest` / `currentBest`: empty when the keyword has no final
// outcome in that run, 0 when not ranked.
Text positionChangeText(std::optional<int> previousBest, std::optional<int> currentBest);
// The outcome table's positions column ("1,3", as positionsText writes it) read back: the one place that
// reads positions from text. Pieces that are no number are left out.
BlockPositions storedPositions(std::string_view column);
// The lowest position in the stored column ("3,1" gives 1); 0 when there is none.
int bestPositionOf(std::string_view column);
// Local time "2024-05-01 09:30:00".
std::string localTimeText(std::int64_t secondsSince1970);

}  // namespace zv
