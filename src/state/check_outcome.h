#pragma once
// How one check of a keyword on an engine ended. Only ranked and not_ranked are final; a check that ended
// any other way is tried again, and never counts as "not ranked".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/block_positions.h"
#include "state/engine_kind.h"
#include "state/hit.h"
#include "support/text.h"

namespace zv {

enum class CheckOutcome {
  ranked,      // the page was understood and the company is in one or more of its blocks
  not_ranked,  // the page was understood and the company is in none, or the site has no results
  blocked,     // the site refused: its verification page, a redirect to it, HTTP 403 or 429
  failed,      // no usable answer: the transfer failed, or a status other than 200
  unparsed,    // HTTP 200, not blocked, yet neither blocks nor a no-results notice
};

constexpr bool isFinal(CheckOutcome outcome) {
  return outcome == CheckOutcome::ranked || outcome == CheckOutcome::not_ranked;
}

// The outcome's name as written above, for logs and benchmark figures.
constexpr std::string_view outcomeName(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::ranked:
      return "ranked";
    case CheckOutcome::not_ranked:
      return "not_ranked";
    case CheckOutcome::blocked:
      return "blocked";
    case CheckOutcome::failed:
      return "failed";
    case CheckOutcome::unparsed:
      return "unparsed";
  }
  return "unknown";
}

// The result page a check looks at, and how many result blocks the pages before it held: its positions
// count on from those.
struct ResultPage {
  int number = 1;
  int blocksBefore = 0;
};

// One attempt of one check.
struct CheckAttemptResult {
  CheckOutcome outcome = CheckOutcome::failed;
  BlockPositions positions;  // ranked: the blocks that name the company; otherwise empty
  int httpStatus = 0;        // 0 when no answer came
  Text reason;     // why it was not final, e.g. "连接超时" or "HTTP 500"; empty for a final outcome
  Hits hits;       // ranked: one for each of `positions`, in the same order; otherwise empty
  int blocks = 0;  // the result blocks of the page read; the next page's positions count on from them
  // The host of each of the page's blocks in order (lowercased, without port; empty for a block without a
  // usable address), and the blocks of the pages before it: block i stands at position blocksBefore + i.
  std::vector<std::string> blockHosts;
  int blocksBefore = 0;
};

// One attempt that ended, as the scheduler tells of it: the one record that goes on to the command line's
// output and, with its run, into the journal.
struct AttemptReport {
  EngineKind engine = EngineKind::Pc;
  std::int32_t keywordIndex = 0;  // 1-based
  int attempt = 1;                // within this run, 1 for the first
  CheckAttemptResult result;
  bool willRetry = false;  // it waits in the queue for another attempt
  int page = 1;            // the result page this attempt looked at, from 1
  // The page held no hit and the next one is looked at: a not_ranked result that is not final yet.
  bool goesOnToNextPage = false;
};

}  // namespace zv
