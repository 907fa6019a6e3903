// The journal's queries: resume, the list of runs, a run's keywords against the run before, a keyword's
// chart, and the export of a run.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "journal/stored_hits.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process_tag.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using journal::Database;
using journal::Statement;

// summaryOf reads these columns by number, 0 to 11 in this order. A column added or moved here has
// to be followed there, and the queries that select with this text share the same layout.
constexpr const char* kRunColumns =
    "id, engine, company, list, started_at, ended_at, state, owner, keyword_count, final_count, "
    "ranked_count, failed_count";

// Reads the row the statement currently stands on, so step() must have given true before.
RunSummary summaryOf(const Statement& row) {
  RunSummary run;
  run.run = row.integer(0);
  run.engine = journal::engineOf(row.integer(1));
  run.company = Text(row.bytes(2));
  run.list = row.integer(3);
  run.startedAt = row.integer(4);
  run.endedAt = row.integer(5);
  run.state = journal::runStateOf(row.integer(6));
  // The table still says "running" for a run whose process went away, so its owner is asked as
  // well. The test of the state comes first, which spares the liveness check for the other runs.
  // An owner not known to have ended leaves the run counted as live.
  run.interrupted = run.state == RunState::running && processLiveness(row.bytes(7)) == ProcessLiveness::ended;
  run.keywordCount = static_cast<std::int32_t>(row.integer(8));
  run.finalCount = static_cast<std::int32_t>(row.integer(9));
  run.rankedCount = static_cast<std::int32_t>(row.integer(10));
  run.failedCount = static_cast<std::int32_t>(row.integer(11));
  return run;
}

}  // namespace

namespace journal {

std::optional<RunSummary> readSummary(Database& db, RunId run) {
  Statement row(db, std::string("SELECT ") + kRunColumns + " FROM run WHERE id = ?");
  if (!row.bind(1, run).step()) return std::nullopt;
  return summaryOf(row);
}

// Runs are ordered by start time and then by id, so two that started in the same second still have
// a definite order: run 12 finds run 11, not itself. Gives 0 when there is none. The run passed in
// need not be finished itself.
RunId previousFinishedRun(Database& db, const RunSummary& run) {
  Statement previous(
      db,
      "SELECT id FROM run WHERE list = ? AND engine = ? AND state = ? AND "
      "(started_at < ? OR (started_at = ? AND id < ?)) ORDER BY started_at DESC, id DESC LIMIT 1");
  previous.bind(1, run.list).bind(2, journal::storedEngine(run.engine)).bind(3, journal::kStoredFinished);
  previous.bind(4, run.startedAt).bind(5, run.startedAt).bind(6, run.run);
  return previous.step() ? previous.integer(0) : 0;
}

}  // namespace journal

namespace {

using journal::previousFinishedRun;
using journal::readSummary;

// One row for each keyword of the run's list, in list order, filled in three passes: the previous
// run's best positions, this run's outcomes, then the attempts for keywords still without an
// outcome. A keyword never checked keeps its default row. An unknown run gives no rows.
std::vector<KeywordRow> readKeywordRows(Database& db, RunId run) {
  const std::optional<RunSummary> summary = readSummary(db, run);
  if (!summary) return {};
  const KeywordList keywords = journal::readList(db, summary->list);
  const std::size_t count = keywords.size();
  std::vector<KeywordRow> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Keyword numbers are 1-based in the list and in the tables, while `rows` is 0-based.
    rows[i].keywordIndex = static_cast<std::int32_t>(i + 1);
    rows[i].keyword = Text(keywords.at(i + 1));
  }
  // Null for a stored keyword number outside the list, so that such a row is skipped rather than
  // written past the vector.
  const auto rowOf = [&rows, count](std::int64_t keyword) -> KeywordRow* {
    return keyword >= 1 && std::uint64_t(keyword) <= count ? &rows[std::size_t(keyword - 1)] : nullptr;
  };

  // The previous run's best positions: -1 no final outcome there, 0 not ranked.
  std::vector<int> previousBest;
  if (const RunId previous = previousFinishedRun(db, *summary); previous != 0) {
    // Sized only when a previous run exists; an empty vector later means that no change is worked
    // out.
    previousBest.assign(count, -1);
    Statement outcomes(db, "SELECT keyword, positions FROM outcome WHERE run = ?");
    outcomes.bind(1, previous);
    while (outcomes.step()) {
      const std::int64_t keyword = outcomes.integer(0);
      if (keyword >= 1 && std::uint64_t(keyword) <= count) {
        previousBest[std::size_t(keyword - 1)] = bestPositionOf(outcomes.bytes(1));
      }
    }
  }

  std::vector<bool> final(count, false);
  Statement outcomes(db, "SELECT keyword, outcome, positions, attempts, at FROM outcome WHERE run = ?");
  outcomes.bind(1, run);
  while (outcomes.step()) {
    KeywordRow* row = rowOf(outcomes.integer(0));
    if (row == nullptr) continue;
    row->outcome = journal::outcomeOf(outcomes.integer(1));
    row->final = true;
    row->positions = Text(outcomes.bytes(2));
    row->bestPosition = bestPositionOf(row->positions);
    // An outcome stored without a number of attempts counts as one.
    row->attempts = outcomes.isNull(3) ? 1 : static_cast<int>(outcomes.integer(3));
    // The stored time is an offset in seconds from the run's start: a start of 1000 and an offset
    // of 25 give 1025.
    row->checkedAt = summary->startedAt + outcomes.integer(4);
    final[std::size_t(row->keywordIndex - 1)] = true;
    if (!previousBest.empty()) {
      const int before = previousBest[std::size_t(row->keywordIndex - 1)];
      // The -1 becomes an empty optional here. Passed on as a number it would not mean "no
      // outcome", which positionChangeText answers with an empty text.
      row->change =
          positionChangeText(before < 0 ? std::nullopt : std::optional<int>(before), row->bestPosition);
    }
  }

  // Keywords without a final outcome show their last attempt.
  Statement attempts(db,
                     "SELECT keyword, attempt, outcome, reason, at FROM attempt WHERE run = ? "
                     "ORDER BY keyword, number");
  attempts.bind(1, run);
  // Rows come in rising order within a keyword and each overwrites the one before, so the last
  // attempt remains; the ORDER BY is needed for that. Keywords with an outcome are passed over, so
  // an attempt cannot replace a final result.
  while (attempts.step()) {
    KeywordRow* row = rowOf(attempts.integer(0));
    if (row == nullptr || final[std::size_t(row->keywordIndex - 1)]) continue;
    row->outcome = journal::outcomeOf(attempts.integer(2));
    row->attempts = static_cast<int>(attempts.integer(1));
    row->reason = Text(attempts.bytes(3));
    row->checkedAt = summary->startedAt + attempts.integer(4);
  }
  return rows;
}

}  // namespace

namespace journal {

// Joins the fields with commas and adds no line end, which is left to the caller. The views may
// point at temporaries built in the same call, since those live until the call's full expression
// ends.
std::string csvLine(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (const std::string_view field : fields) {
    if (!std::exchange(first, false)) line += ',';
    appendCsvField(line, field);
  }
  return line;
}

// The parts are appended in their stored order, because a keyword is known everywhere by its
// number in the joined list. A list without parts gives an empty one.
KeywordList readList(Database& db, ListId list) {
  KeywordList keywords;
  Statement parts(db, "SELECT lengths, texts FROM keyword_list_part WHERE list = ? ORDER BY part");
  parts.bind(1, list);
  while (parts.step()) {
    if (!decodePart(parts.bytes(0), parts.bytes(1), keywords)) {
      // Stops the whole read: a list with a part lacking would shift the later keywords to wrong
      // numbers.
      throw SqliteError{SQLITE_CORRUPT, "keyword list part"};
    }
  }
  return keywords;
}

}  // namespace journal

// Walks the runs from the newest back and lets the first one not held by a live process decide. If
// that run is finished, an older stopped run is not offered: with run 9 finished and run 8 stopped
// the answer is nullopt, while run 9 stopped at 40 of 100 keywords is offered itself.
std::optional<UnfinishedRun> Journal::findUnfinished(EngineKind engine, const Text& company, ListId list) {
  flush();
  return impl_->read<std::optional<UnfinishedRun>>(
      [&](Database& db) -> std::optional<UnfinishedRun> {
        Statement runs(db, std::string("SELECT ") + kRunColumns +
                               " FROM run WHERE list = ? AND engine = ? AND company = ? "
                               "ORDER BY started_at DESC, id DESC");
        // SQLite holds a blob and a text as unequal even when their bytes agree, so the company
        // has to be bound with the type it is stored in.
        runs.bind(1, list).bind(2, journal::storedEngine(engine)).bindBlob(3, company);
        while (runs.step()) {
          const RunSummary run = summaryOf(runs);
          // Another live copy's run is its own: the newest run that no living process holds is offered.
          if (run.state == RunState::running && !run.interrupted) continue;
          // A run with all its keywords final has nothing left to resume, even if its state was
          // not set to finished.
          if (run.state == RunState::finished || run.finalCount >= run.keywordCount) return std::nullopt;
          return UnfinishedRun{run.run,          run.state,       run.finalCount,
                               run.keywordCount, run.rankedCount, run.startedAt};
        }
        return std::nullopt;
      },
      std::nullopt);
}

// Keywords without a final outcome are absent, so a place in the result is not a keyword number;
// use the stored keyword.
std::vector<FinalOutcome> Journal::finalOutcomes(RunId run) {
  flush();
  return impl_->read<std::vector<FinalOutcome>>(
      [run](Database& db) {
        std::vector<FinalOutcome> outcomes;
        Statement rows(db, "SELECT keyword, outcome, positions FROM outcome WHERE run = ? ORDER BY keyword");
        rows.bind(1, run);
        while (rows.step()) {
          outcomes.push_back({static_cast<std::int32_t>(rows.integer(0)), journal::outcomeOf(rows.integer(1)),
                              storedPositions(rows.bytes(2))});
        }
        return outcomes;
      },
      {});
}

std::vector<RunSummary> Journal::runs() {
  flush();
  return impl_->read<std::vector<RunSummary>>(
      [](Database& db) {
        std::vector<RunSummary> runs;
        Statement rows(db,
                       std::string("SELECT ") + kRunColumns + " FROM run ORDER BY started_at DESC, id DESC");
        while (rows.step()) runs.push_back(summaryOf(rows));
        return runs;
      },
      {});
}

std::optional<RunSummary> Journal::runSummary(RunId run) {
  flush();
  return impl_->read<std::optional<RunSummary>>([run](Database& db) { return readSummary(db, run); },
                                                std::nullopt);
}

RunId Journal::previousFinishedRun(RunId run) {
  flush();
  return impl_->read<RunId>(
      [run](Database& db) -> RunId {
        const std::optional<RunSummary> summary = readSummary(db, run);
        // Qualified because inside the class the member of the same name hides the free function.
        return summary ? zv::previousFinishedRun(db, *summary) : 0;
      },
      0);
}

std::vector<KeywordRow> Journal::keywordRows(RunId run) {
  flush();
  return impl_->read<std::vector<KeywordRow>>([run](Database& db) { return readKeywordRows(db, run); }, {});
}

// Works in two passes: all hits are decoded first while their text ids are collected, then the
// texts are fetched in one call and filled in. This avoids a lookup for each hit.
std::vector<KeywordHits> Journal::runHits(RunId run) {
  flush();
  return impl_->read<std::vector<KeywordHits>>(
      [run](Database& db) {
        std::vector<std::pair<std::int32_t, std::vector<journal::StoredHit>>> stored;
        Statement rows(db, "SELECT keyword, hits FROM hit WHERE run = ? ORDER BY keyword");
        rows.bind(1, run);
        std::vector<std::int64_t> ids;
        while (rows.step()) {
          std::vector<journal::StoredHit> hits = journal::decodeHits(rows.bytes(1));
          // A keyword whose stored hits decode to nothing gets no entry in the result.
          if (hits.empty()) continue;
          for (const journal::StoredHit& hit : hits) {
            ids.push_back(hit.url);
            ids.push_back(hit.title);
          }
          // Moved only after the loop above has read the ids out of the hits.
          stored.emplace_back(static_cast<std::int32_t>(rows.integer(0)), std::move(hits));
        }
        const auto texts = journal::hitTexts(db, ids);
        const auto textOf = [&texts](std::int64_t id) {
          const auto text = texts.find(id);
          // An id without a stored text gives an empty string, so the hit itself is still listed.
          return text == texts.end() ? std::string() : text->second;
        };
        std::vector<KeywordHits> result;
        result.reserve(stored.size());
        for (const auto& [keyword, hits] : stored) {
          KeywordHits& line = result.emplace_back();
          line.keywordIndex = keyword;
          line.hits.reserve(hits.size());
          for (const journal::StoredHit& hit : hits) {
            line.hits.push_back(
                {hit.position, hit.page, hit.pagePosition, textOf(hit.url), textOf(hit.title)});
          }
        }
        return result;
      },
      {});
}

// One point for each run of the list and engine, oldest first, including runs in which the keyword
// has no outcome.
std::vector<PositionPoint> Journal::bestPositionSeries(ListId list, EngineKind engine,
                                                       std::int32_t keywordIndex) {
  flush();
  return impl_->read<std::vector<PositionPoint>>(
      [&](Database& db) {
        std::vector<PositionPoint> points;
        // The keyword is matched in the join's ON clause, not in WHERE: there it would drop the
        // runs without an outcome, because their joined columns are NULL.
        Statement rows(db,
                       "SELECT r.id, r.started_at, o.keyword, o.positions FROM run r "
                       "LEFT JOIN outcome o ON o.run = r.id AND o.keyword = ? "
                       "WHERE r.list = ? AND r.engine = ? ORDER BY r.started_at, r.id");
        rows.bind(1, keywordIndex).bind(2, list).bind(3, journal::storedEngine(engine));
        while (rows.step()) {
          points.push_back(
              {rows.integer(0), rows.integer(1), !rows.isNull(2), bestPositionOf(rows.bytes(3))});
        }
        return points;
      },
      {});
}

// Reads everything before it opens the file, so an unknown run leaves the file untouched. Gives
// true only when the header, all lines and the closing succeeded.
bool Journal::exportCsv(RunId run, const std::string& fileName) {
  const std::optional<RunSummary> summary = runSummary(run);
  if (!summary) return false;
  const std::vector<KeywordRow> rows = keywordRows(run);
  TextFileWriter file;
  if (!file.open(fileName)) return false;
  const Text engine = engineTitle(summary->engine);
  // The header in the file's own encoding, after the byte-order mark that tells spreadsheets it is UTF-8.
  bool written = file.writeLine(std::string(kUtf8ByteOrderMark) +
                                gbkToUtf8(gbk("关键词,引擎,结果,排名位置,最好排名,变化,检测时间")));
  for (const KeywordRow& row : rows) {
    const std::string line = journal::csvLine(
        {gbkToUtf8(row.keyword), gbkToUtf8(engine), gbkToUtf8(outcomeText(row.outcome)),
         gbkToUtf8(row.positions), row.bestPosition > 0 ? std::to_string(row.bestPosition) : std::string(),
         gbkToUtf8(row.change), row.checkedAt > 0 ? localTimeText(row.checkedAt) : std::string()});
    // The write stands before `&&`, so later lines are still attempted after a failure while the
    // failure is remembered.
    written = file.writeLine(line) && written;
  }
  // close() comes first for the same reason: placed after `written` it would be skipped once a
  // write had failed.
  return file.close() && written;
}

Text runStateText(const RunSummary& run) {
  // Tested before the state, since an interrupted run still carries the state "running".
  if (run.interrupted) return gbk("已中断");
  switch (run.state) {
    case RunState::running:
      return gbk("进行中");
    case RunState::finished:
      return gbk("已完成");
    case RunState::stopped:
      return gbk("已停止");
  }
  return {};
}

Text outcomeText(std::optional<CheckOutcome> outcome) {
  static const Text unchecked = gbk("未检测"), ranked = gbk("有排名"), notRanked = gbk("无排名"),
                    blocked = gbk("被拦截"), failed = gbk("失败"), unparsed = gbk("无法识别");
  // No outcome at all, as for a keyword the run has not reached yet.
  if (!outcome) return unchecked;
  switch (*outcome) {
    case CheckOutcome::ranked:
      return ranked;
    case CheckOutcome::not_ranked:
      return notRanked;
    case CheckOutcome::blocked:
      return blocked;
    case CheckOutcome::failed:
      return failed;
    case CheckOutcome::unparsed:
      return unparsed;
  }
  return {};
}

// Compares best positions, where 0 means not ranked and a smaller number is better. From 8 to 3
// gives the up arrow with 5, from 3 to 8 the down arrow with 5, 0 to 4 entered, 4 to 0 dropped.
// Equal positions, or a missing value on either side, give an empty text.
Text positionChangeText(std::optional<int> previousBest, std::optional<int> currentBest) {
  if (!previousBest || !currentBest) return {};
  // A run's keywords take this a hundred thousand times: the texts are converted once.
  static const Text entered = gbk("新进"), dropped = gbk("掉出"), up = gbk("↑"), down = gbk("↓");
  const int before = *previousBest, now = *currentBest;
  if (before == 0 && now > 0) return entered;
  if (before > 0 && now == 0) return dropped;
  if (before > 0 && now > 0 && now < before) return up + std::to_string(before - now);
  if (before > 0 && now > before) return down + std::to_string(now - before);
  return {};
}

// Takes each run of digits as one number and whatever stands between as a separator, so "3,12" and
// "3 12" both give 3 and 12. A sign is a separator too. An empty column gives no positions.
BlockPositions storedPositions(std::string_view column) {
  BlockPositions positions;
  const char* at = column.data();
  const char* const end = at + column.size();
  while (at < end) {
    if (*at < '0' || *at > '9') {
      ++at;
      continue;
    }
    std::int32_t number = 0;
    const auto [next, error] = std::from_chars(at, end, number);
    // A number too large for 32 bits is dropped. from_chars still moves `next` behind its digits,
    // so the loop goes on with the text after it.
    if (error == std::errc()) positions.push_back(number);
    at = next;
  }
  return positions;
}

int bestPositionOf(std::string_view column) {
  return bestPosition(storedPositions(column));
}

std::string localTimeText(std::int64_t secondsSince1970) {
  const std::tm local = localTimeOf(static_cast<std::time_t>(secondsSince1970)).calendar;
  // "%Y-%m-%d %H:%M:%S" takes 19 characters with a four-digit year, well within the buffer; the
  // zero fill leaves a valid empty text to start from.
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace zv
