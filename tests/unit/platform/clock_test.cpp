#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "support/environment.h"

namespace zv {
namespace {

// Sets the process's time zone for one test and puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    zv::test::setEnvironment("TZ", zone);
    tzset();
  }
  ~TimeZone() {
    if (hadOld_) {
      zv::test::setEnvironment("TZ", old_.c_str());
    } else {
      zv::test::unsetEnvironment("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

std::int64_t minutesOfDay(const DateTime& when) {
  return when.hour * 60 + when.minute;
}

// The clock gives the local wall time of the process's time zone, not UTC: the staff read the report
// times as their own.
TEST(CurrentLocalDateTime, FollowsTheLocalTimeZone) {
  TimeZone zone("CST-8");  // UTC+8 all year, as the staff's machines are set
  const auto before = std::chrono::system_clock::now();
  const DateTime local = currentLocalDateTime();
  const auto after = std::chrono::system_clock::now();
  for (const auto& instant : {before, after}) {
    const auto utcMinutes =
        std::chrono::duration_cast<std::chrono::minutes>(instant.time_since_epoch()).count() % (24 * 60);
    const std::int64_t expected = (utcMinutes + 8 * 60) % (24 * 60);
    if (minutesOfDay(local) == expected) return;
  }
  FAIL() << "local " << local.hour << ":" << local.minute << " is not UTC+8";
}

}  // namespace
}  // namespace zv
