#pragma once
// What the team is told of a finished run: its figures, and what moved against the previous finished run
// of the same keyword list and engine. Plain values, read from the journal once the run has ended.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/on_target.h"
#include "state/engine_kind.h"
#include "support/text.h"

namespace zv {

// A keyword's best position in the previous run and in this one (0: not ranked).
struct KeywordMove {
  Text keyword;  // code page 936
  int before = 0;
  int now = 0;
};

// A named competitor that stands above us on a keyword where it did not before.
struct CompetitorOvertake {
  Text keyword;  // code page 936
  EngineKind engine = EngineKind::Pc;
  std::string competitorHost;
  int theirPosition = 0;
  int ourPosition = 0;  // 0: not ranked
};

struct RunDigest {
  RunId run = 0;
  EngineKind engine = EngineKind::Pc;
  Text company;           // code page 936
  bool finished = false;  // the run is finished, not stopped or running
  std::int32_t keywords = 0;
  std::int64_t seconds = 0;  // from the run's start to its end
  std::int32_t ranked = 0;
  std::int32_t notRanked = 0;
  std::int32_t failed = 0;  // keywords without a final outcome
  int target = 10;
  RunOnTarget onTarget;
  bool hasPrevious = false;  // the figures below compare against a previous finished run
  RunOnTarget previousOnTarget;
  // The biggest moves among keywords ranked in both runs, largest first (at most kMostMoves each), and
  // how many there were in all.
  std::vector<KeywordMove> movedUp;
  std::vector<KeywordMove> movedDown;
  std::int32_t movedUpCount = 0;
  std::int32_t movedDownCount = 0;
  std::vector<Text> cameOnTarget;   // off target before (not ranked, or below the target), on now
  std::vector<Text> fellOffTarget;  // on target before, off now (failed keywords are not counted)
  std::vector<Text> newRankings;    // not ranked before, ranked now
  std::vector<Text> lostRankings;   // ranked before, not ranked now
  // From the pages both runs kept, for the competitors the user named.
  std::vector<CompetitorOvertake> overtakes;
};

inline constexpr std::size_t kMostMoves = 10;

// The digest of `run` against `target`; empty when the journal has no such run.
std::optional<RunDigest> runDigest(Journal& journal, RunId run, int target);

// When a finished run is told (--notify-on).
enum class NotifyOn {
  always,
  changes,   // something moved, came onto or fell off target, was won or lost, or keywords stayed failed
  failures,  // keywords stayed failed
};
// "always", "changes", "failures" read back; empty for anything else.
std::optional<NotifyOn> notifyOnOf(std::string_view text);
// Whether the digest is worth a message under `when`. A list's first run has nothing to compare with
// and counts as a change.
bool worthTelling(const RunDigest& digest, NotifyOn when);

}  // namespace zv
