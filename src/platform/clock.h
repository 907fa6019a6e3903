#pragma once
// The local clock.
#include "support/text.h"

namespace zv {

// The local date and time now, to the millisecond.
DateTime currentLocalDateTime();

}  // namespace zv
