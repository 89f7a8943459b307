// SPDX-License-Identifier: MIT
#include "host/clock.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace irtall::host {

namespace {

// SOURCE_DATE_EPOCH, when it holds a plain number of seconds.
bool FixedMoment(time_t& moment) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0')
    return false;
  char* end = nullptr;
  errno = 0;
  long long seconds = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0')
    return false;
  moment = static_cast<time_t>(seconds);
  return true;
}

}  // namespace

ClockReading ReadClock() {
  timespec now{};
  if (!FixedMoment(now.tv_sec))
    clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr)
    return {};
  return {
      .year = local.tm_year + 1900,
      .month = local.tm_mon + 1,
      .day = local.tm_mday,
      .hours = local.tm_hour,
      .minutes = local.tm_min,
      // A leap second reads as the last second of its minute.
      .seconds = local.tm_sec > 59 ? 59 : local.tm_sec,
      .hundredths = static_cast<int>(now.tv_nsec / 10000000),
  };
}

}  // namespace irtall::host
