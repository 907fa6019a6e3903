#pragma once
// Clock and duration texts for the schedulers' progress boxes. Stateless; safe on any thread.
#include <cstdint>
#include <string>

#include "support/text.h"

namespace zv {

// Seconds since the local date-time 1970-01-01 08:00:00 followed by three digits of milliseconds (the Unix
// time in milliseconds on a clock that runs on UTC+8); with `secondsOnly`, the first 10 characters of that.
std::string unixTimeText(bool secondsOnly = false);
// The same for a given local date-time, so that callers and tests can supply the clock.
std::string unixTimeText(const DateTime& localNow, bool secondsOnly);

// Whole hours, the minutes and the seconds of a second count, each at least two digits ("05", "100").
std::string hoursText(std::int32_t t);
std::string minutesText(std::int32_t t);
std::string secondsText(std::int32_t t);
// hoursText + 时 + minutesText + 分 + secondsText + 秒, in code page 936. A negative count (possible only
// while the user has set the total below the keywords already started) reads as 00时00分00秒.
std::string durationText(std::int32_t t);

}  // namespace zv
