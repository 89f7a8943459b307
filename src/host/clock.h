// SPDX-License-Identifier: MIT
// The local date and time.
#pragma once

#include <optional>
#include <string>

#include "host/result.h"

namespace irtall::host {

struct ClockReading {
  int year = 1980, month = 1, day = 1;
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// The local time now; when SOURCE_DATE_EPOCH holds a number of seconds since
// 1970-01-01 UTC, that moment in local time with hundredths 0.
ClockReading ReadClock();

// The same moment as seconds since 1970-01-01 UTC and as the local time,
// with the local zone's distance east of UTC in seconds.
struct Moment {
  long long seconds = 0;
  ClockReading local;
  long utcOffset = 0;
};
// Now, rounded to the nearest whole second as the bulletins' footer rounds
// its time (12:00:00.50 is 12:00:01), so that the two never disagree.
Moment ReadMoment();
// The moment `seconds` and `nanoseconds` past 1970-01-01 UTC, rounded so.
Moment MomentAt(long long seconds, long nanoseconds);

// Why SOURCE_DATE_EPOCH cannot be used, when it is set and not empty but is
// not a whole number of seconds (digits only) up to the end of the year 9999.
Problem FixedMomentProblem();

}  // namespace irtall::host
