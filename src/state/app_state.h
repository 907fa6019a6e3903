#pragma once
// The one process-wide state shared by the windows and the threads.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "state/block_positions.h"
#include "state/engine_kind.h"
#include "state/failed_checks.h"
#include "state/hit.h"
#include "state/keyword_list.h"
#include "support/critical_section_lock.h"
#include "support/text.h"

namespace zv {

// One row of a result list: a keyword whose results page names the company, and the numbers of the
// blocks that do (shown "1,3"), with where each leads and its title when the check saw them.
struct ResultEntry {
  std::string keyword;
  BlockPositions positions;
  Hits hits;
};

// The rows of one result list of an engine's run, in the order they were found. Rows are only ever
// appended and never change, so a reader that knows a row count may read those rows at any time. Every
// access holds the run's lock.
class ResultRows {
 public:
  using HeldLock = std::unique_lock<CriticalSectionLock>;
  static constexpr int kColumns = 3;  // keyword, positions, "查看详情"
  explicit ResultRows(CriticalSectionLock& lock) : lock_(lock) {}
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  // Under `held`, the run's lock taken by the caller (which counts the hit under the same acquisition).
  // Returns the new row's 0-based index.
  std::int32_t append(const HeldLock& held, ResultEntry entry);
  int rowCount() const;
  // Column 0 the keyword, 1 the positions, 2 "查看详情"; empty outside the rows and columns.
  std::string cellText(int row, int column) const;
  // What hovering over a row shows (code page 936): a line "page-place title" and a line with the address
  // of each hit that has either; empty without any, and outside the rows.
  std::string toolTip(int row) const;

 private:
  CriticalSectionLock& lock_;
  std::deque<ResultEntry> rows_;  // a deque: appending never moves the rows already there
};

struct EngineRun {
  std::atomic<bool> running{false};
  std::atomic<std::int32_t> startedCount{0};
  std::atomic<std::int32_t> activeWorkers{0};
  CriticalSectionLock lock;
  std::int32_t detectedCount = 0;  // only under `lock`
  ResultRows results{lock};        // the engine's result list
  // A scheduler runs for this engine: from Start until the last check it started has ended.
  std::atomic<bool> scheduled{false};
  // The panel's report upload waits for the service's answer.
  std::atomic<bool> uploading{false};

  // A hit: its row is appended and counted together, under `lock`. Returns the row's index.
  std::int32_t recordHit(std::string keyword, BlockPositions positions, Hits hits = {});
  // detectedCount, read under `lock`.
  std::int32_t detected();
};

struct AppState {
  TextList regions;
  std::int32_t adminId = 0;
  TextList mainWords;
  TextList suffixes;
  std::string companyName;
  KeywordList keywordList;
  bool patternMain = false;
  bool patternRegionMain = false;
  bool patternMainSuffix = false;
  bool patternRegionMainSuffix = false;
  // The engines' runs, in slot order.
  EngineRun pcRun;
  EngineRun mobileRun;
  // The keywords of both engines whose last check did not end final.
  FailedChecks failedChecks;

  EngineRun& run(EngineKind engine) { return *std::array{&pcRun, &mobileRun}[engineSlot(engine)]; }
  const EngineRun& run(EngineKind engine) const {
    return *std::array{&pcRun, &mobileRun}[engineSlot(engine)];
  }
};

}  // namespace zv
