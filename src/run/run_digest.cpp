/*
 * Turns one run of the journal into the figures and changes the team is told of, and decides
 * whether they deserve a message. runDigest reduces each keyword row to its final best position,
 * counts the current run, then compares it row by row with the previous finished run of the same
 * list. The digest leaves early, with its comparison fields at their defaults, when there is
 * nothing to compare. worthTelling reads only the finished digest, so it needs no journal.
 */
#include "run/run_digest.h"

#include <algorithm>
#include <cstdlib>

#include "state/check_outcome.h"

namespace zv {
namespace {

// The best position of a keyword with a final outcome (0: not ranked); empty without one.
std::optional<int> finalBest(const KeywordRow& row) {
  if (!row.outcome || !isFinal(*row.outcome)) return std::nullopt;
  // Any final outcome other than ranked gives 0, so callers can tell "not ranked" (0) from "not
  // known" (empty).
  return *row.outcome == CheckOutcome::ranked ? row.bestPosition : 0;
}

// Each row adds to either failed or finals, never both, and only rows with a final outcome are
// tested against the target.
RunOnTarget onTargetOf(RunId run, const std::vector<KeywordRow>& rows, int target) {
  RunOnTarget figures;
  figures.run = run;
  for (const KeywordRow& row : rows) {
    const std::optional<int> best = finalBest(row);
    if (!best) {
      ++figures.failed;
      continue;
    }
    ++figures.finals;
    if (isOnTarget(*best, target)) ++figures.onTarget;
  }
  return figures;
}

// Keeps the kMostMoves largest moves, largest first; ties in list order.
void keepLargest(std::vector<KeywordMove>& moves) {
  // The size of a move ignores its direction: 30 to 12 counts 18 and comes before 5 to 2, which
  // counts 3. The sort must be stable for ties to stay in list order.
  std::stable_sort(moves.begin(), moves.end(), [](const KeywordMove& a, const KeywordMove& b) {
    return std::abs(a.before - a.now) > std::abs(b.before - b.now);
  });
  if (moves.size() > kMostMoves) moves.resize(kMostMoves);
}

// Whether a competitor at `theirs` (competitorPositions) stands above us at `ours` (0: not ranked).
bool standsAbove(int theirs, std::optional<int> ours) {
  // Theirs 7 against ours 0 is above, theirs 7 against ours 5 is not, and equal positions are not.
  // An empty `ours` is never overtaken.
  return theirs > 0 && ours && (*ours == 0 || theirs < *ours);
}

// Each named competitor that stands above us now on a keyword where it did not in the run before, read
// from the pages both runs kept.
void addOvertakes(Journal& journal, RunDigest& digest, RunId previous, const std::vector<KeywordRow>& rows,
                  const std::vector<KeywordRow>& before) {
  for (const std::string& host : journal.competitors()) {
    const std::vector<int> theirsNow = journal.competitorPositions(digest.run, host);
    const std::vector<int> theirsThen = journal.competitorPositions(previous, host);
    // Positions are matched to keywords by index alone, so a competitor whose lists differ in
    // length from the rows is passed over. runDigest has already checked that `rows` and `before`
    // are equally long, which makes `i` valid in all four lists.
    if (theirsNow.size() != rows.size() || theirsThen.size() != before.size()) continue;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::optional<int> ours = finalBest(rows[i]);
      // Unknown before (no kept page, or no outcome of ours) is no overtaking.
      if (!standsAbove(theirsNow[i], ours) || theirsThen[i] == kNoPages || !finalBest(before[i])) continue;
      // They at 3 and we at 5 before, then 2 and 4 now, is no news. They at 6 and we at 5 before,
      // then 3 and 5 now, is an overtaking.
      if (standsAbove(theirsThen[i], finalBest(before[i]))) continue;
      digest.overtakes.push_back({rows[i].keyword, digest.engine, host, theirsNow[i], *ours});
    }
  }
}

}  // namespace

std::optional<RunDigest> runDigest(Journal& journal, RunId run, int target) {
  const std::optional<RunSummary> summary = journal.runSummary(run);
  if (!summary) return std::nullopt;
  RunDigest digest;
  digest.run = run;
  digest.engine = summary->engine;
  digest.company = summary->company;
  digest.finished = summary->state == RunState::finished;
  digest.keywords = summary->keywordCount;
  // An end that is not later than the start gives 0 rather than a negative duration.
  digest.seconds = summary->endedAt > summary->startedAt ? summary->endedAt - summary->startedAt : 0;
  digest.target = target;

  const std::vector<KeywordRow> rows = journal.keywordRows(run);
  for (const KeywordRow& row : rows) {
    const std::optional<int> best = finalBest(row);
    if (!best) continue;
    // The conditional picks the counter itself, not a copy, so the increment lands in the digest.
    ++(*best > 0 ? digest.ranked : digest.notRanked);
  }
  digest.onTarget = onTargetOf(run, rows, target);
  digest.failed = digest.onTarget.failed;

  const RunId previous = journal.previousFinishedRun(run);
  if (previous == 0) return digest;
  const std::vector<KeywordRow> before = journal.keywordRows(previous);
  // Both runs are of the same list, so the rows match one to one.
  if (before.size() != rows.size()) return digest;
  // Set only after the lengths agree; until then the digest reads as a first run, which
  // worthTelling counts as a change.
  digest.hasPrevious = true;
  digest.previousOnTarget = onTargetOf(previous, before, target);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<int> then = finalBest(before[i]);
    const std::optional<int> now = finalBest(rows[i]);
    // A keyword that failed in either run is left out of the comparison, so a failed check is not
    // told as a lost ranking.
    if (!then || !now) continue;
    const Text& keyword = rows[i].keyword;
    // A smaller position is better: 12 before and 8 now goes to movedUp. Moves to or from 0 are
    // not measured here but listed below as new or lost rankings.
    if (*then > 0 && *now > 0 && *now != *then) {
      auto& moves = *now < *then ? digest.movedUp : digest.movedDown;
      ++(*now < *then ? digest.movedUpCount : digest.movedDownCount);
      moves.push_back({keyword, *then, *now});
    }
    if (*then == 0 && *now > 0) digest.newRankings.push_back(keyword);
    if (*then > 0 && *now == 0) digest.lostRankings.push_back(keyword);
    // Tested apart from the moves, so one keyword can stand in several lists, such as a new
    // ranking that also came on target.
    const bool wasOn = isOnTarget(*then, target);
    const bool isOn = isOnTarget(*now, target);
    if (!wasOn && isOn) digest.cameOnTarget.push_back(keyword);
    if (wasOn && !isOn) digest.fellOffTarget.push_back(keyword);
  }
  // Cutting the lists leaves movedUpCount and movedDownCount as the full totals.
  keepLargest(digest.movedUp);
  keepLargest(digest.movedDown);
  addOvertakes(journal, digest, previous, rows, before);
  return digest;
}

std::optional<NotifyOn> notifyOnOf(std::string_view text) {
  if (text == "always") return NotifyOn::always;
  if (text == "changes") return NotifyOn::changes;
  if (text == "failures") return NotifyOn::failures;
  return std::nullopt;
}

bool worthTelling(const RunDigest& digest, NotifyOn when) {
  switch (when) {
    case NotifyOn::always:
      return true;
    case NotifyOn::failures:
      return digest.failed > 0;
    case NotifyOn::changes:
      break;
  }
  return !digest.hasPrevious || digest.failed > 0 || digest.movedUpCount > 0 || digest.movedDownCount > 0 ||
         !digest.cameOnTarget.empty() || !digest.fellOffTarget.empty() || !digest.newRankings.empty() ||
         !digest.lostRankings.empty() || !digest.overtakes.empty();
}

}  // namespace zv
