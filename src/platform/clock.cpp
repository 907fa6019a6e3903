/*
 * Converts a moment to local calendar time with its UTC offset, and builds the current DateTime
 * from one clock reading so that its seconds and milliseconds agree.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace zv {

LocalTime localTimeOf(std::time_t seconds) {
  LocalTime local;
#if defined(_WIN32)
  localtime_s(&local.calendar, &seconds);
  // The local calendar read as if it were UTC, less the moment itself.
  std::tm calendar = local.calendar;
  // In a zone eight hours ahead, the local calendar read as UTC lies 28800 seconds after the
  // moment, which is the offset.
  local.utcOffsetSeconds = static_cast<long>(_mkgmtime(&calendar) - seconds);
#else
  localtime_r(&seconds, &local.calendar);
  local.utcOffsetSeconds = local.calendar.tm_gmtoff;
#endif
  return local;
}

DateTime currentLocalDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const std::tm local = localTimeOf(seconds).calendar;
  const auto sinceEpoch = now.time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
      sinceEpoch - std::chrono::floor<std::chrono::seconds>(sinceEpoch));
  DateTime when;
  when.year = local.tm_year + 1900;
  when.month = local.tm_mon + 1;
  when.day = local.tm_mday;
  when.hour = local.tm_hour;
  when.minute = local.tm_min;
  // tm_sec may be 60 in a leap second; it is held at 59.
  when.second = std::min(local.tm_sec, 59);
  when.millisecond = static_cast<int>(millis.count());
  return when;
}

}  // namespace zv
