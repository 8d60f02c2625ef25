// SPDX-License-Identifier: Apache-2.0
#include "rtl/DateTime.h"

#include <ctime>

void SystemClockNow(std::int64_t& VSeconds, int& VMilliseconds) {
  timespec LNow{};
  clock_gettime(CLOCK_REALTIME, &LNow);
  VSeconds = LNow.tv_sec;
  VMilliseconds = static_cast<int>(LNow.tv_nsec / 1000000);
}

bool SystemLocalTime(std::int64_t ASeconds, TSystemLocalTime& VTime) {
  // Unlike mktime, localtime_r does not read the zone file again on every call.
  const std::time_t LTime = static_cast<std::time_t>(ASeconds);
  std::tm LTm{};
  if (localtime_r(&LTime, &LTm) == nullptr) return false;
  // tm_year counts from 1900 and may hold a year that the sum would overflow as an int.
  VTime.Year = std::int64_t(LTm.tm_year) + 1900;
  VTime.Month = LTm.tm_mon + 1;
  VTime.Day = LTm.tm_mday;
  VTime.Hour = LTm.tm_hour;
  VTime.Minute = LTm.tm_min;
  VTime.Second = LTm.tm_sec;
  VTime.OffsetSeconds = LTm.tm_gmtoff;
  return true;
}
