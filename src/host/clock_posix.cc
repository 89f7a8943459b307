// SPDX-License-Identifier: MIT
#include "host/clock.h"

#include <time.h>

#include <cstdlib>

namespace irtall::host {

namespace {

// The latest moment a four-digit year can show: 9999-12-31 23:59:59 UTC.
constexpr long long kLastSecond = 253402300799;

// SOURCE_DATE_EPOCH as a number of seconds: -1 when it is unset or empty,
// -2 when it is not a whole number of seconds (digits only) up to the end
// of the year 9999.
long long FixedSeconds() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0')
    return -1;
  long long seconds = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9')
      return -2;
    seconds = seconds * 10 + (*digit - '0');
    if (seconds > kLastSecond)
      return -2;
  }
  return seconds;
}

bool FixedMoment(time_t& moment) {
  long long seconds = FixedSeconds();
  if (seconds < 0)
    return false;
  moment = static_cast<time_t>(seconds);
  return true;
}

timespec Now() {
  timespec now{};
  if (!FixedMoment(now.tv_sec))
    clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

ClockReading Reading(const timespec& now, const tm& local) {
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

}  // namespace

Problem FixedMomentProblem() {
  if (FixedSeconds() != -2)
    return std::nullopt;
  return "SOURCE_DATE_EPOCH must be a whole number of seconds since "
         "1970-01-01 UTC, as date +%s gives it, not '" +
         std::string(std::getenv("SOURCE_DATE_EPOCH")) + "'";
}

ClockReading ReadClock() {
  timespec now = Now();
  tm local{};
  if (localtime_r(&now.tv_sec, &local) == nullptr)
    return {};
  return Reading(now, local);
}

Moment ReadMoment() {
  timespec now = Now();
  return MomentAt(now.tv_sec, now.tv_nsec);
}

Moment MomentAt(long long seconds, long nanoseconds) {
  timespec rounded{.tv_sec = static_cast<time_t>(seconds), .tv_nsec = 0};
  if (nanoseconds >= 500000000)
    ++rounded.tv_sec;
  tm local{};
  if (localtime_r(&rounded.tv_sec, &local) == nullptr)
    return {.seconds = rounded.tv_sec};
  return {.seconds = rounded.tv_sec,
          .local = Reading(rounded, local),
          .utcOffset = local.tm_gmtoff};
}

}  // namespace irtall::host
