#pragma once
// What zelvoran-check tells about a run while it goes: how many keywords of each engine are checked and
// how many wait as failed or blocked, the scheduler's view of the run, and the status line on standard
// error that shows it all (redrawn on a terminal, a plain line now and then otherwise).
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "rank/scheduler.h"
#include "state/engine_kind.h"

namespace zv::cli {

struct EngineFigures {
  EngineKind engine = EngineKind::Pc;
  std::int32_t checked = 0;  // keywords whose outcome is written
  std::int32_t total = 0;
  std::int32_t ranked = 0;  // of those written by this run
  int failed = 0;           // keywords whose last attempt failed or was not understood
  int blocked = 0;          // keywords whose last attempt the site refused
};

// The figures of each engine's run. Thread-safe.
class RunTally {
 public:
  // The engine's run begins with `done` of its `total` keywords already checked (an earlier run's).
  void begin(EngineKind engine, std::int32_t total, std::int32_t done);
  // An attempt ended; `written`: its keyword's outcome went to the output.
  void attemptEnded(const AttemptReport& report, bool written);
  EngineFigures figures(EngineKind engine) const;
  // Keywords written by this run, all engines.
  std::int64_t writtenThisRun() const;

 private:
  struct Engine {
    EngineFigures figures;
    std::unordered_map<std::int32_t, CheckOutcome> waiting;  // keywords whose last attempt was not final
  };

  mutable std::mutex mutex_;
  std::array<Engine, kEngineCount> engines_;
  std::int64_t written_ = 0;
};

// "pc 120/500  mobile 98/500  41.0 keywords/s  10s left  failed 2  blocked 1", followed by the rate the
// site's pace allows ("  约每秒12次") once its limit is known, and by "  所有代理都不可用" while every
// proxy rests.
std::string progressText(const std::vector<EngineFigures>& engines, std::int64_t writtenThisRun,
                         double elapsedSeconds, double siteRate, bool allProxiesResting);
// "pc 500/500 checked, 160 ranked  mobile 500/500 checked, 98 ranked  in 12s, 83.3 keywords/s".
std::string summaryText(const std::vector<EngineFigures>& engines, std::int64_t writtenThisRun,
                        double elapsedSeconds);
// "1h02m", "3m07s", "12s".
std::string shortDuration(double seconds);

// The scheduler's view: the thread count of the command line, the rows kept only when they are uploaded,
// and the run released at its end.
class CommandRunView : public RunView {
 public:
  CommandRunView(int threads, bool keepRows) : threads_(threads), keepRows_(keepRows) {}
  Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) override;
  bool keepsRows(EngineKind) override { return keepRows_; }
  // The engine's run has ended (its last check finished).
  bool ended(EngineKind engine) const;
  // At the last refresh of a run that goes on, every proxy rested.
  bool allProxiesResting() const;
  // The rate the site's pace allowed at the last refresh (the engines share it); 0 while none is known.
  double siteRate() const;

 private:
  const int threads_;
  const bool keepRows_;
  mutable std::mutex mutex_;
  std::array<bool, kEngineCount> ended_{};
  std::array<bool, kEngineCount> allProxiesResting_{};
  double siteRate_ = 0;
};

// Standard error shared by the progress line and the messages. Thread-safe.
class StatusLine {
 public:
  // `redraw`: standard error is a terminal and the line is redrawn in place; otherwise a plain line is
  // written each `plainInterval`. `shown`: progress is shown at all.
  StatusLine(std::FILE* out, bool redraw, bool shown, std::chrono::seconds plainInterval);
  // A message on a line of its own (UTF-8, without its line end); the progress line comes back after it.
  void message(const std::string& text);
  // The progress as it is now; drawn when it is due.
  void progress(const std::string& text, std::chrono::steady_clock::time_point now);
  // Takes the progress line away for good.
  void finish();

 private:
  void clearLocked();

  std::FILE* out_;
  const bool redraw_;
  const bool shown_;
  const std::chrono::seconds plainInterval_;
  std::mutex mutex_;
  std::string drawn_;  // the progress text on the terminal now
  std::chrono::steady_clock::time_point nextPlain_{};
  std::chrono::steady_clock::time_point nextRedraw_{};
};

}  // namespace zv::cli
