// SPDX-License-Identifier: MIT
// The local date and time.
#pragma once

namespace irtall::host {

struct ClockReading {
  int year = 1980, month = 1, day = 1;
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// The local time now; when SOURCE_DATE_EPOCH holds a number of seconds since
// 1970-01-01 UTC, that moment in local time with hundredths 0.
ClockReading ReadClock();

}  // namespace irtall::host
