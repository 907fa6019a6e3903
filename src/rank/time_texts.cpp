#include "rank/time_texts.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The decimal text of v, with a "0" in front when v is below 10.
std::string twoDigitsAtLeast(double v) {
  const auto whole = static_cast<std::int64_t>(v);  // truncates toward zero
  std::string text = std::to_string(whole);
  if (whole < 10) text.insert(text.begin(), '0');
  return text;
}

// Negative counts read as no time at all rather than as texts like "0-1".
double secondsOf(std::int32_t t) {
  return t < 0 ? 0.0 : static_cast<double>(t);
}

}  // namespace

std::string unixTimeText(const DateTime& localNow, bool secondsOnly) {
  constexpr std::int64_t kBaseHour = 8;  // the base is 1970-01-01 08:00:00 local time
  const std::int64_t days = daysFromCivil(localNow.year, static_cast<unsigned>(localNow.month),
                                          static_cast<unsigned>(localNow.day));
  const std::int64_t seconds =
      days * 86400 + (localNow.hour - kBaseHour) * 3600 + localNow.minute * 60 + localNow.second;
  std::string millis = std::to_string(std::clamp(localNow.millisecond, 0, 999));
  millis.insert(0, 3 - millis.size(), '0');
  const std::string full = std::to_string(seconds) + millis;
  return secondsOnly ? leftText(full, 10) : full;
}

std::string unixTimeText(bool secondsOnly) {
  return unixTimeText(currentLocalDateTime(), secondsOnly);
}

std::string hoursText(std::int32_t t) {
  return twoDigitsAtLeast(secondsOf(t) / 3600);
}

std::string minutesText(std::int32_t t) {
  return twoDigitsAtLeast(std::fmod(secondsOf(t), 3600) / 60);
}

std::string secondsText(std::int32_t t) {
  return twoDigitsAtLeast(std::fmod(std::fmod(secondsOf(t), 3600), 60));
}

std::string durationText(std::int32_t t) {
  static const std::string hour = gbk("时"), minute = gbk("分"), second = gbk("秒");
  return hoursText(t) + hour + minutesText(t) + minute + secondsText(t) + second;
}

}  // namespace zv
