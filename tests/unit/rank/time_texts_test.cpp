/*
 * Checks the functions that turn seconds into hour, minute and second text, and a calendar time
 * into a Unix timestamp text. Durations are compared as whole code page 936 strings, then their
 * three parts singly. Timestamps are checked with fixed dates first, and the form that reads the
 * clock is then measured against the form that takes a date.
 */
#include "rank/time_texts.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/clock.h"

namespace zv {
namespace {

// Callers pass the digits already padded, so the expected leading zeros stay visible in the table.
std::string duration(std::string_view h, std::string_view m, std::string_view s) {
  // 时 CA B1, 分 B7 D6, 秒 C3 EB.
  return std::string(h) + "\xCA\xB1" + std::string(m) + "\xB7\xD6" + std::string(s) + "\xC3\xEB";
}

TEST(DurationText, HoursMinutesSecondsWithLeadingZero) {
  // INT32_MAX is 596523 hours with 847 seconds left, which is 14 minutes and 7 seconds: hours are
  // not wrapped at a day or cut to two digits. Negative input gives the text of zero.
  struct Case {
    std::int32_t t;
    std::string expected;
  } cases[] = {
      {0, duration("00", "00", "00")},
      {3725, duration("01", "02", "05")},
      {36000, duration("10", "00", "00")},
      {360000, duration("100", "00", "00")},
      {59, duration("00", "00", "59")},
      {60, duration("00", "01", "00")},
      {3599, duration("00", "59", "59")},
      {3600, duration("01", "00", "00")},
      {INT32_MAX, duration("596523", "14", "07")},
      {-1, duration("00", "00", "00")},
      {-3725, duration("00", "00", "00")},
      {INT32_MIN, duration("00", "00", "00")},
  };
  for (const auto& c : cases) EXPECT_EQ(durationText(c.t), c.expected) << c.t;
  EXPECT_EQ(hoursText(7200), "02");
  EXPECT_EQ(minutesText(7260), "01");
  EXPECT_EQ(secondsText(7261), "01");
}

TEST(UnixTimeText, SecondsFromTheUtcPlusEightBaseAndMilliseconds) {
  EXPECT_EQ(unixTimeText({2018, 8, 27, 12, 0, 0, 7}, false), "1535342400007");
  EXPECT_EQ(unixTimeText({2018, 8, 27, 12, 0, 0, 7}, true), "1535342400");
  EXPECT_EQ(unixTimeText({2018, 8, 27, 12, 0, 0, 0}, false), "1535342400000");
  EXPECT_EQ(unixTimeText({2018, 8, 27, 12, 0, 0, 50}, false), "1535342400050");
  EXPECT_EQ(unixTimeText({2018, 8, 27, 12, 0, 0, 999}, false), "1535342400999");
  // Seconds and milliseconds are joined as text: 08:00 at UTC+8 is second 0, so "0" is followed by
  // the padded "000".
  EXPECT_EQ(unixTimeText({1970, 1, 1, 8, 0, 0, 0}, false), "0000");
  EXPECT_EQ(unixTimeText({1970, 1, 1, 0, 0, 0, 0}, false), "-28800000");  // before the base: negative seconds
  EXPECT_EQ(unixTimeText({2000, 2, 29, 8, 0, 1, 0}, false), "951782401000");  // leap day
  EXPECT_EQ(unixTimeText({2001, 9, 9, 9, 46, 40, 123}, false), "1000000000123");
  // Before 2001-09-09 09:46:40 the seconds have 9 digits: the tenth character is the first millisecond digit.
  EXPECT_EQ(unixTimeText({2001, 9, 9, 9, 46, 39, 456}, true), "9999999994");
}

TEST(UnixTimeText, ClockFormAgreesWithTheCurrentTime) {
  const std::string now = unixTimeText(true);
  ASSERT_EQ(now.size(), 10u);
  const DateTime local = currentLocalDateTime();
  const long long expected = std::stoll(unixTimeText(local, true));
  // The two clock readings are taken one after the other, so a second may pass between them.
  EXPECT_LE(std::llabs(std::stoll(now) - expected), 2);
}

}  // namespace
}  // namespace zv
