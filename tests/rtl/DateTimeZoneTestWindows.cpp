// SPDX-License-Identifier: Apache-2.0
#include "rtl/DateTime.h"

#include "DateTimeTestKit.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// The zone rules are the system's, fixed for the process at its start: under wine from TZ,
// which the test run sets to Europe/Berlin. Elsewhere the test has no zone it can rely on.
bool RunsInCentralEuropeanTime() {
  DYNAMIC_TIME_ZONE_INFORMATION LZone{};
  if (GetDynamicTimeZoneInformation(&LZone) == TIME_ZONE_ID_INVALID) return false;
  return LZone.Bias == -60 && LZone.DaylightBias == -60 && LZone.DaylightDate.wMonth == 3 &&
         LZone.StandardDate.wMonth == 10;
}

}  // namespace

TEST(DateTimeTestWindows, LocalTimeFollowsTheZoneRulesOfTheMomentsYear) {
  if (!RunsInCentralEuropeanTime()) {
    GTEST_SKIP() << "The process does not run in Central European time (TZ=Europe/Berlin under wine).";
  }
  ExpectParts(UnixTimeToLocalDateTime(0), {1970, 1, 1, 1, 0, 0, 0});
  ExpectParts(UnixTimeToLocalDateTime(1625140800, 250), {2021, 7, 1, 14, 0, 0, 250});
  // The last hour of summer time and the first of winter time in 2021 (31 October, 01:00 UTC).
  ExpectParts(UnixTimeToLocalDateTime(1635641999), {2021, 10, 31, 2, 59, 59, 0});
  ExpectParts(UnixTimeToLocalDateTime(1635642000), {2021, 10, 31, 2, 0, 0, 0});
  ExpectCentralEuropeanOffsets();
}
