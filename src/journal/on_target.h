#pragma once
// On target (达标): a keyword stands at or above the target position (ZELVORAN_TARGET, 10 by default).
// What the customer pays for is counted in Beijing days (UTC+8): a day is on target when the last
// finished run of that day that has a final outcome for the keyword had it on target. A run belongs to
// the day it started. Plain values, read by Journal::runsOnTarget and Journal::onTargetReport.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/engine_kind.h"
#include "support/text.h"

namespace zv {

// Days since 1970-01-01 in Beijing time.
using BeijingDay = std::int32_t;

BeijingDay beijingDayOf(std::int64_t secondsSince1970);
// The first second (since 1970, UTC) of the day.
std::int64_t beijingDayStart(BeijingDay day);
// "2024-05-01".
std::string beijingDateText(BeijingDay day);
// A date written YYYY-MM-DD that exists in the calendar; empty otherwise.
std::optional<BeijingDay> beijingDayOfText(std::string_view text);
BeijingDay firstDayOfMonth(BeijingDay day);

// Whether a best position (0: not ranked) is on target.
constexpr bool isOnTarget(int bestPosition, int target) {
  return bestPosition >= 1 && bestPosition <= target;
}

// A finished run's 上词率: onTarget / finals. Failed keywords are counted apart, never as off target.
struct RunOnTarget {
  std::int64_t run = 0;
  std::int32_t onTarget = 0;  // keywords whose final best position is on target
  std::int32_t finals = 0;    // keywords with a final outcome
  std::int32_t failed = 0;    // keywords without one
  double rate() const { return finals > 0 ? double(onTarget) / finals : 0.0; }
};
// "37.5%", or empty without finals.
std::string rateText(const RunOnTarget& run);

// One keyword and engine over a range of days.
struct KeywordOnTarget {
  Text keyword;  // code page 936
  EngineKind engine = EngineKind::Pc;
  std::int32_t daysOnTarget = 0;
  std::optional<BeijingDay> firstDayOnTarget;
  // Days on target counted back from the last day with an outcome; days without one do not break it.
  std::int32_t streak = 0;
  std::optional<BeijingDay> lastDay;  // the last day with a final outcome
  int bestPosition = 0;               // on the last day; 0 not ranked
  std::string url;                    // of that hit, UTF-8; empty when unknown
  std::string title;                  // of that hit, UTF-8
};

enum class ReportFormat { csv, jsonl };

// The 达标 report, one line per keyword and engine: keyword, engine, target, days on target, first day on
// target, best position on the last day, title and URL of that hit. CSV: UTF-8 with a byte-order mark
// before the header, RFC 4180 (lines end in CR LF). JSONL: one object per line (LF) with the same fields.
// `write` takes each line with its end and gives false when it could not be written; then the report
// stops and gives false.
bool writeOnTargetReport(const std::vector<KeywordOnTarget>& rows, int target, ReportFormat format,
                         const std::function<bool(std::string_view line)>& write);

}  // namespace zv
