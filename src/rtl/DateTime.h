// SPDX-License-Identifier: Apache-2.0
#pragma once
// Date-times are days since 1899-12-30 00:00 in local time; 0 means unset.
// Before that day the integer part is the (negative) day and the fraction, taken
// in absolute value, is the time of day: -1.25 is 1899-12-29 06:00.
#include <cstdint>

using TDateTime = double;

constexpr std::int64_t MSecsPerDay = 86400000;
constexpr std::int64_t SecsPerDay = 86400;
// 1970-01-01 as a date-time.
constexpr TDateTime UnixDateDelta = 25569.0;

bool IsLeapYear(int AYear);
// 0 for a month outside 1..12.
int DaysInMonth(int AYear, int AMonth);

// Years 1..9999.
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& VDate);
// Raises EConvertError for a date that does not exist.
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
// Hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime& VTime);
// Raises EConvertError for a time that does not exist.
TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec);
// A date plus a time of day, honouring the convention for days before 1899-12-30.
TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime);

// Both round the value to the nearest millisecond first, so 23:59:59.9996 decodes as
// 00:00:00.000 of the next day. Reading a value, here and below, takes one whose count of
// milliseconds does not fit in 64 bits, NaN or an infinity as 0, like an unset date.
void DecodeDate(TDateTime AValue, int& VYear, int& VMonth, int& VDay);
void DecodeTime(TDateTime AValue, int& VHour, int& VMin, int& VSec, int& VMSec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime AValue);

// The local clock, to the millisecond.
TDateTime Now();
// Today at midnight, local time.
TDateTime Date();

// Seconds since 1970-01-01 UTC as local time (the system's zone rules for that moment).
TDateTime UnixTimeToLocalDateTime(std::int64_t ASeconds, int AMilliseconds = 0);
// Seconds since 1970-01-01 taken as they are, without a zone shift; 0 when their count of
// milliseconds does not fit in 64 bits.
TDateTime UnixTimeToDateTime(std::int64_t ASeconds);
// Whole seconds since 1970-01-01 without a zone shift, rounded down.
std::int64_t DateTimeToUnixTime(TDateTime AValue);

// Offset of local time from UTC (local - UTC) in minutes, daylight saving included, in
// force at the given local moment; false when the system cannot tell.
bool LocalOffsetMinutes(TDateTime ALocal, int& VMinutes);
// The same for the current moment.
bool CurrentLocalOffsetMinutes(int& VMinutes);

// The system's side, one file per platform (DateTimePosix.cpp, DateTimeWindows.cpp).

// A moment as the system's zone rules show it.
struct TSystemLocalTime {
  std::int64_t Year = 0;  // the system may answer years that no date-time holds
  int Month = 0;          // 1..12
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;                  // 60 in a leap second
  std::int64_t OffsetSeconds = 0;  // local - UTC, daylight saving included
};

// The system clock: seconds since 1970-01-01 UTC and the milliseconds of the second.
void SystemClockNow(std::int64_t& VSeconds, int& VMilliseconds);
// Seconds since 1970-01-01 UTC as local time; false when the system cannot tell.
bool SystemLocalTime(std::int64_t ASeconds, TSystemLocalTime& VTime);
