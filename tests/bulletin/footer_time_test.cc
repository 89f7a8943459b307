// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "bulletin/layout.h"
#include "host/clock.h"

namespace irtall::bulletin {
namespace {

// The moment the JSON, web page and metrics give is the one the footer
// shows: rounded to the nearest second, across a minute and a day too.
TEST(FooterTime, TheSideOutputsMomentIsTheFootersTime) {
  const char* zone = getenv("TZ");
  std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    long long seconds;
    long nanoseconds;
    long long rounded;
    const char* footer;
  };
  // 1000000000 is 2001-09-09 01:46:40 UTC.
  for (const Case& c : {Case{1000000000, 0, 1000000000, "01:46:40"},
                        Case{1000000000, 499999999, 1000000000, "01:46:40"},
                        Case{1000000000, 500000000, 1000000001, "01:46:41"},
                        Case{1000000019, 990000000, 1000000020, "01:47:00"}}) {
    host::Moment moment = host::MomentAt(c.seconds, c.nanoseconds);
    EXPECT_EQ(c.rounded, moment.seconds) << c.footer;
    EXPECT_EQ(c.footer, TimeText(moment.local)) << c.footer;
    host::ClockReading exact = host::MomentAt(c.seconds, 0).local;
    exact.hundredths = static_cast<int>(c.nanoseconds / 10000000);
    EXPECT_EQ(TimeText(exact), TimeText(moment.local)) << c.footer;
  }
  // The day's last half second: the footer reads 24:00:00, the moment is
  // the next day's first second.
  host::Moment midnight = host::MomentAt(1000079999, 600000000);
  EXPECT_EQ(1000080000, midnight.seconds);
  EXPECT_EQ("09-10-2001", DateText(midnight.local));
  if (zone != nullptr)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace irtall::bulletin
