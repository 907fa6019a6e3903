/*
 * Counts how a run is going and shows it as text. RunTally turns attempt reports into figures for
 * each engine, progressText() and summaryText() format copies of those figures, CommandRunView
 * keeps what the engines last said about proxies and pace, and StatusLine prints the result. Each
 * of the three classes guards its changing state with its own mutex, so reports and display may
 * come from different threads.
 */
#include "cli/run_progress.h"

#include <algorithm>
#include <cmath>

#include "cli/records.h"
#include "rank/site_pace.h"
#include "support/text_codec.h"

namespace zv::cli {

// Clears one engine's slot only. written_ is left alone, since it counts the records of all
// engines together.
void RunTally::begin(EngineKind engine, std::int32_t total, std::int32_t done) {
  std::lock_guard lock(mutex_);
  Engine& run = engines_[engineSlot(engine)];
  run.figures = EngineFigures{engine, done, total, 0, 0};
  run.waiting.clear();
}

void RunTally::attemptEnded(const AttemptReport& report, bool written) {
  std::lock_guard lock(mutex_);
  Engine& run = engines_[engineSlot(report.engine)];
  const CheckOutcome outcome = report.result.outcome;
  // The failed and blocked figures count keywords by their latest attempt, not attempts. A keyword
  // that fails makes failed 1; blocked on its next try, it makes failed 0 and blocked 1; ranked
  // and written after that, it leaves both at 0 and adds one to ranked and checked.
  const auto counter = [&run](CheckOutcome kind) -> int& {
    return kind == CheckOutcome::blocked ? run.figures.blocked : run.figures.failed;
  };
  if (const auto earlier = run.waiting.find(report.keywordIndex); earlier != run.waiting.end()) {
    // The stored outcome says which figure the keyword was counted in, so it has to be read before
    // the entry is erased.
    --counter(earlier->second);
    run.waiting.erase(earlier);
  }
  if (!isFinal(outcome)) {
    run.waiting.emplace(report.keywordIndex, outcome);
    ++counter(outcome);
  }
  // Independent of the block above: a non-final outcome that was written counts as checked and
  // also stays in failed or blocked.
  if (written) {
    if (outcome == CheckOutcome::ranked) ++run.figures.ranked;
    ++run.figures.checked;
    ++written_;
  }
}

EngineFigures RunTally::figures(EngineKind engine) const {
  std::lock_guard lock(mutex_);
  return engines_[engineSlot(engine)].figures;
}

std::int64_t RunTally::writtenThisRun() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::string shortDuration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 seconds reads "1m00s" and never "60s". 3725 seconds
  // reads "1h02m", and a negative time counts as 0.
  const auto whole = static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0)));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60));
  } else if (whole >= 60) {
    std::snprintf(text, sizeof text, "%lldm%02llds", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(whole));
  }
  return text;
}

std::string progressText(const std::vector<EngineFigures>& engines, std::int64_t writtenThisRun,
                         double elapsedSeconds, double siteRate, bool allProxiesResting) {
  std::string text;
  std::int64_t left = 0;
  int failed = 0;
  int blocked = 0;
  for (const EngineFigures& engine : engines) {
    if (!text.empty()) text += "  ";
    text += std::string(engineName(engine.engine)) + " " + std::to_string(engine.checked) + "/" +
            std::to_string(engine.total);
    left += std::max<std::int64_t>(engine.total - engine.checked, 0);
    failed += engine.failed;
    blocked += engine.blocked;
  }
  // Based on this run's records only, as keywords finished earlier took none of the elapsed time.
  // With 50 written in 100 seconds and 300 left, the rate is 0.5 and the text says "10m00s left";
  // without a rate it says "?", which also avoids dividing by zero.
  const double rate = elapsedSeconds > 0 ? double(writtenThisRun) / elapsedSeconds : 0;
  char figures[64];
  std::snprintf(figures, sizeof figures, "  %.1f keywords/s", rate);
  text += figures;
  text += "  " + (rate > 0 ? shortDuration(double(left) / rate) : std::string("?")) + " left";
  text += "  failed " + std::to_string(failed) + "  blocked " + std::to_string(blocked);
  if (siteRate > 0) text += "  " + gbkToUtf8(siteRateText(siteRate));
  if (allProxiesResting) text += "  所有代理都不可用";
  return text;
}

std::string summaryText(const std::vector<EngineFigures>& engines, std::int64_t writtenThisRun,
                        double elapsedSeconds) {
  std::string text;
  for (const EngineFigures& engine : engines) {
    text += std::string(engineName(engine.engine)) + " " + std::to_string(engine.checked) + "/" +
            std::to_string(engine.total) + " checked, " + std::to_string(engine.ranked) + " ranked  ";
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, ", %.1f keywords/s",
                elapsedSeconds > 0 ? double(writtenThisRun) / elapsedSeconds : 0.0);
  return text + "in " + shortDuration(elapsedSeconds) + rate;
}

RunView::Reading CommandRunView::refresh(EngineKind engine, Phase phase, const RunProgress& progress) {
  const std::size_t slot = engineSlot(engine);
  if (phase == Phase::ends) {
    // Called before the lock is taken, so a callback that asks this view something does not
    // deadlock.
    if (progress.releaseRun) progress.releaseRun();
    std::lock_guard lock(mutex_);
    ended_[slot] = true;
    // An engine that has ended must not keep the warning about resting proxies on.
    allProxiesResting_[slot] = false;
  } else {
    std::lock_guard lock(mutex_);
    allProxiesResting_[slot] = progress.allProxiesResting;
    // One value for all engines, so the latest report wins, while the resting flags are kept for
    // each engine.
    siteRate_ = progress.siteRate;
  }
  return Reading{true, threads_};
}

bool CommandRunView::allProxiesResting() const {
  std::lock_guard lock(mutex_);
  return std::ranges::find(allProxiesResting_, true) != allProxiesResting_.end();
}

double CommandRunView::siteRate() const {
  std::lock_guard lock(mutex_);
  return siteRate_;
}

bool CommandRunView::ended(EngineKind engine) const {
  std::lock_guard lock(mutex_);
  return ended_[engineSlot(engine)];
}

StatusLine::StatusLine(std::FILE* out, bool redraw, bool shown, std::chrono::seconds plainInterval)
    : out_(out), redraw_(redraw), shown_(shown), plainInterval_(plainInterval) {}

// The caller holds mutex_. drawn_ is filled only in redraw mode, so the control sequence never
// gets into plain output. It returns to the first column and erases to the end of the line.
void StatusLine::clearLocked() {
  if (drawn_.empty()) return;
  std::fputs("\r\033[K", out_);
  drawn_.clear();
}

void StatusLine::message(const std::string& text) {
  std::lock_guard lock(mutex_);
  // Besides making room for the message, this empties drawn_, so the next progress() redraws at
  // once instead of waiting out its 250 milliseconds. Messages are printed even when progress is
  // not shown.
  clearLocked();
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void StatusLine::progress(const std::string& text, std::chrono::steady_clock::time_point now) {
  if (!shown_) return;
  std::lock_guard lock(mutex_);
  if (redraw_) {
    // A few redraws a second are as fresh as a person can read.
    if (now < nextRedraw_ && !drawn_.empty()) return;
    nextRedraw_ = now + std::chrono::milliseconds(250);
    std::fprintf(out_, "\r\033[K%s", text.c_str());
    drawn_ = text;
  } else {
    // A default time point marks the first call, which only starts the clock: with an interval of
    // 30 seconds the first line comes 30 seconds later, so a shorter run prints none.
    if (nextPlain_ == std::chrono::steady_clock::time_point{}) nextPlain_ = now + plainInterval_;
    if (now < nextPlain_) return;
    // Counted from now and not from the missed moment, so a late call is not followed by a burst
    // of lines.
    nextPlain_ = now + plainInterval_;
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

// Takes the status line away so that later output starts on a clean line; in plain mode only the
// flush has an effect.
void StatusLine::finish() {
  std::lock_guard lock(mutex_);
  clearLocked();
  std::fflush(out_);
}

}  // namespace zv::cli
