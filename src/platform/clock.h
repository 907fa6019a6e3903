#pragma once
// The local clock.
#include <ctime>

#include "support/text.h"

namespace zv {

// The local date and time now, to the millisecond.
DateTime currentLocalDateTime();

// A moment in the process's time zone: its calendar time, and how far that zone was ahead of UTC then.
struct LocalTime {
  std::tm calendar{};
  long utcOffsetSeconds = 0;
};
LocalTime localTimeOf(std::time_t seconds);

}  // namespace zv
