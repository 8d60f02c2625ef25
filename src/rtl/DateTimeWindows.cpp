// SPDX-License-Identifier: Apache-2.0
#include "rtl/DateTime.h"

#include <windows.h>

namespace {

// FILETIME counts 100-nanosecond units from 1601-01-01 UTC.
constexpr std::int64_t CTicksPerSecond = 10000000;
// 11644473600 seconds lie between 1601-01-01 and 1970-01-01, times CTicksPerSecond.
constexpr std::int64_t CUnixEpochTicks = 116444736000000000;

std::int64_t FileTimeTicks(const FILETIME& ATime) {
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(ATime.dwHighDateTime) << 32) | ATime.dwLowDateTime);
}

FILETIME TicksFileTime(std::int64_t ATicks) {
  const auto LTicks = static_cast<std::uint64_t>(ATicks);
  return FILETIME{static_cast<DWORD>(LTicks & 0xFFFFFFFFu), static_cast<DWORD>(LTicks >> 32)};
}

}  // namespace

void SystemClockNow(std::int64_t& VSeconds, int& VMilliseconds) {
  FILETIME LNow{};
  GetSystemTimePreciseAsFileTime(&LNow);
  const std::int64_t LTicks = FileTimeTicks(LNow) - CUnixEpochTicks;
  VSeconds = LTicks / CTicksPerSecond;
  // The remainder is below one second: 1234567 ticks give 123 milliseconds.
  VMilliseconds = static_cast<int>(LTicks % CTicksPerSecond / 10000);
}

bool SystemLocalTime(std::int64_t ASeconds, TSystemLocalTime& VTime) {
  // FILETIME holds the years 1601 to 30827 only.
  constexpr std::int64_t LFirst = -CUnixEpochTicks / CTicksPerSecond;
  constexpr std::int64_t LLast = 910692730085LL;  // 30827-12-31 23:59:59 UTC
  // Keeps the tick count between 0 and the signed 64-bit maximum: LFirst gives 0, LLast gives
  // 9223372036850000000, and one second more would overflow.
  if (ASeconds < LFirst || ASeconds > LLast) return false;
  const FILETIME LUtcFile = TicksFileTime(ASeconds * CTicksPerSecond + CUnixEpochTicks);
  SYSTEMTIME LUtc{};
  SYSTEMTIME LLocal{};
  FILETIME LLocalFile{};
  // The zone's rules for the year of the moment, not only today's.
  DYNAMIC_TIME_ZONE_INFORMATION LZone{};
  TIME_ZONE_INFORMATION LRules{};
  // The order matters, as each call feeds a later one: the zone and the UTC year select the rules,
  // which then give the local time. VTime stays untouched on failure.
  if (GetDynamicTimeZoneInformation(&LZone) == TIME_ZONE_ID_INVALID || !FileTimeToSystemTime(&LUtcFile, &LUtc) ||
      !GetTimeZoneInformationForYear(LUtc.wYear, &LZone, &LRules) ||
      !SystemTimeToTzSpecificLocalTime(&LRules, &LUtc, &LLocal) || !SystemTimeToFileTime(&LLocal, &LLocalFile)) {
    return false;
  }
  VTime.Year = LLocal.wYear;
  VTime.Month = LLocal.wMonth;
  VTime.Day = LLocal.wDay;
  VTime.Hour = LLocal.wHour;
  VTime.Minute = LLocal.wMinute;
  VTime.Second = LLocal.wSecond;
  // The local reading was turned into ticks as if it were UTC, so the difference is the offset:
  // 14:00 local at 12:00 UTC gives 7200.
  VTime.OffsetSeconds = (FileTimeTicks(LLocalFile) - FileTimeTicks(LUtcFile)) / CTicksPerSecond;
  return true;
}
