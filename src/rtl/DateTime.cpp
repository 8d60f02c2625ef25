// SPDX-License-Identifier: Apache-2.0
#include "rtl/DateTime.h"

#include "rtl/Exception.h"

#include <cmath>
#include <limits>

namespace {

// Days from 0001-01-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr std::int64_t DateDelta = 693593;

// 2^63: a count of milliseconds must stay strictly within it either way.
constexpr double CMSecsLimit = 9223372036854775808.0;

// Seconds from 1899-12-30 to 1970-01-01.
constexpr std::int64_t CUnixDeltaSecs = static_cast<std::int64_t>(UnixDateDelta) * SecsPerDay;

std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
  std::int64_t LQuot = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --LQuot;
  return LQuot;
}

// A - FloorDiv(A, B) * B for B > 0, without a product that can overflow.
std::int64_t FloorMod(std::int64_t A, std::int64_t B) {
  const std::int64_t LRest = A % B;
  return LRest < 0 ? LRest + B : LRest;
}

// A date-time as one signed count of milliseconds since 1899-12-30 00:00. A value whose count
// does not fit, NaN and the infinities have no moment and count as 0, like an unset date.
std::int64_t DateTimeToMSecs(TDateTime AValue) {
  const double LRounded = std::round(AValue * MSecsPerDay);
  if (!(std::fabs(LRounded) < CMSecsLimit)) return 0;
  const std::int64_t LTotal = static_cast<std::int64_t>(LRounded);
  const std::int64_t LDay = LTotal / MSecsPerDay;  // toward zero: the day of the value
  const std::int64_t LTime = (LTotal < 0 ? -LTotal : LTotal) % MSecsPerDay;
  return LDay * MSecsPerDay + LTime;
}

TDateTime MSecsToDateTime(std::int64_t AMSecs) {
  const std::int64_t LDay = FloorDiv(AMSecs, MSecsPerDay);
  const double LTime = static_cast<double>(FloorMod(AMSecs, MSecsPerDay)) / MSecsPerDay;
  const double LDays = static_cast<double>(LDay);
  return LDay >= 0 ? LDays + LTime : LDays - LTime;
}

struct TCivilDate {
  int Year;
  int Month;
  int Day;
};

// Day number (0 = 1899-12-30) to calendar date.
TCivilDate CivilFromDays(std::int64_t ADays) {
  // Count from 0001-01-01 in whole 400-year, 100-year, 4-year and 1-year cycles.
  std::int64_t LDays = ADays + DateDelta;
  const std::int64_t L400 = FloorDiv(LDays, 146097);
  LDays -= L400 * 146097;
  std::int64_t L100 = LDays / 36524;
  if (L100 == 4) L100 = 3;
  LDays -= L100 * 36524;
  const std::int64_t L4 = LDays / 1461;
  LDays -= L4 * 1461;
  std::int64_t L1 = LDays / 365;
  if (L1 == 4) L1 = 3;
  LDays -= L1 * 365;
  const int LYear = static_cast<int>(L400 * 400 + L100 * 100 + L4 * 4 + L1 + 1);
  int LMonth = 1;
  for (int LInMonth = DaysInMonth(LYear, LMonth); LDays >= LInMonth; LInMonth = DaysInMonth(LYear, LMonth)) {
    LDays -= LInMonth;
    ++LMonth;
  }
  return {LYear, LMonth, static_cast<int>(LDays) + 1};
}

std::int64_t DaysFromCivil(int AYear, int AMonth, int ADay) {
  const std::int64_t LYear = AYear - 1;
  std::int64_t LDays = LYear * 365 + LYear / 4 - LYear / 100 + LYear / 400;
  for (int LMonth = 1; LMonth < AMonth; ++LMonth) LDays += DaysInMonth(AYear, LMonth);
  return LDays + ADay - 1 - DateDelta;
}

TDateTime LocalTimeToDateTime(const TSystemLocalTime& ATime, int AMilliseconds) {
  TDateTime LDate = 0;
  TDateTime LTime = 0;
  // A leap second (60) is folded into the last regular second.
  const int LSec = ATime.Second > 59 ? 59 : ATime.Second;
  if (ATime.Year < 1 || ATime.Year > 9999 ||
      !TryEncodeDate(static_cast<int>(ATime.Year), ATime.Month, ATime.Day, LDate) ||
      !TryEncodeTime(ATime.Hour, ATime.Minute, LSec, AMilliseconds, LTime)) {
    throw EConvertError(u"The system clock gave a date outside the supported range.");
  }
  return ComposeDateTime(LDate, LTime);
}

}  // namespace

bool IsLeapYear(int AYear) { return (AYear % 4 == 0) && ((AYear % 100 != 0) || (AYear % 400 == 0)); }

int DaysInMonth(int AYear, int AMonth) {
  static constexpr int LDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (AMonth < 1 || AMonth > 12) return 0;
  return (AMonth == 2 && IsLeapYear(AYear)) ? 29 : LDays[AMonth - 1];
}

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& VDate) {
  if (AYear < 1 || AYear > 9999 || ADay < 1 || ADay > DaysInMonth(AYear, AMonth)) return false;
  VDate = static_cast<TDateTime>(DaysFromCivil(AYear, AMonth, ADay));
  return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay) {
  TDateTime LResult = 0;
  if (!TryEncodeDate(AYear, AMonth, ADay, LResult)) {
    throw EConvertError(
        Format(u"%d-%d-%d is not a valid date.", {std::int64_t(AYear), std::int64_t(AMonth), std::int64_t(ADay)}));
  }
  return LResult;
}

bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime& VTime) {
  if (AHour < 0 || AHour > 23 || AMin < 0 || AMin > 59 || ASec < 0 || ASec > 59 || AMSec < 0 || AMSec > 999) {
    return false;
  }
  const std::int64_t LMSecs = ((AHour * 60LL + AMin) * 60 + ASec) * 1000 + AMSec;
  VTime = static_cast<TDateTime>(LMSecs) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec) {
  TDateTime LResult = 0;
  if (!TryEncodeTime(AHour, AMin, ASec, AMSec, LResult)) {
    throw EConvertError(Format(u"%d:%d:%d.%d is not a valid time.",
                               {std::int64_t(AHour), std::int64_t(AMin), std::int64_t(ASec), std::int64_t(AMSec)}));
  }
  return LResult;
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime) {
  const double LDay = std::trunc(ADate);
  const double LTime = std::fabs(ATime - std::trunc(ATime));
  return LDay < 0 ? LDay - LTime : LDay + LTime;
}

void DecodeDate(TDateTime AValue, int& VYear, int& VMonth, int& VDay) {
  const TCivilDate LDate = CivilFromDays(FloorDiv(DateTimeToMSecs(AValue), MSecsPerDay));
  VYear = LDate.Year;
  VMonth = LDate.Month;
  VDay = LDate.Day;
}

void DecodeTime(TDateTime AValue, int& VHour, int& VMin, int& VSec, int& VMSec) {
  std::int64_t LTime = FloorMod(DateTimeToMSecs(AValue), MSecsPerDay);
  VMSec = static_cast<int>(LTime % 1000);
  LTime /= 1000;
  VSec = static_cast<int>(LTime % 60);
  LTime /= 60;
  VMin = static_cast<int>(LTime % 60);
  VHour = static_cast<int>(LTime / 60);
}

int DayOfWeek(TDateTime AValue) {
  // Day 0, 1899-12-30, was a Saturday.
  const std::int64_t LDay = FloorDiv(DateTimeToMSecs(AValue), MSecsPerDay);
  return static_cast<int>(((LDay % 7) + 7 + 6) % 7) + 1;
}

TDateTime Now() {
  std::int64_t LSeconds = 0;
  int LMilliseconds = 0;
  SystemClockNow(LSeconds, LMilliseconds);
  return UnixTimeToLocalDateTime(LSeconds, LMilliseconds);
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime UnixTimeToLocalDateTime(std::int64_t ASeconds, int AMilliseconds) {
  TSystemLocalTime LTime;
  if (!SystemLocalTime(ASeconds, LTime)) {
    throw EConvertError(u"The time cannot be converted to local time.");
  }
  return LocalTimeToDateTime(LTime, AMilliseconds);
}

TDateTime UnixTimeToDateTime(std::int64_t ASeconds) {
  // Seconds whose milliseconds since 1899-12-30 do not fit have no date.
  constexpr std::int64_t LLimit = std::numeric_limits<std::int64_t>::max() / 1000 - CUnixDeltaSecs;
  if (ASeconds > LLimit || ASeconds < -LLimit) return 0;
  return MSecsToDateTime((ASeconds + CUnixDeltaSecs) * 1000);
}

std::int64_t DateTimeToUnixTime(TDateTime AValue) { return FloorDiv(DateTimeToMSecs(AValue), 1000) - CUnixDeltaSecs; }

bool LocalOffsetMinutes(TDateTime ALocal, int& VMinutes) {
  // The UTC moment u with u + offset(u) = ALocal: the offset at the local reading taken as
  // UTC gives a first u, the offset at that u the answer. Two look-ups of the zone rules
  // and no search (this runs for every response's date).
  const std::int64_t LLocal = DateTimeToUnixTime(ALocal);
  TSystemLocalTime LFirst;
  TSystemLocalTime LTime;
  if (!SystemLocalTime(LLocal, LFirst) || !SystemLocalTime(LLocal - LFirst.OffsetSeconds, LTime)) return false;
  VMinutes = static_cast<int>(LTime.OffsetSeconds / 60);
  return true;
}

bool CurrentLocalOffsetMinutes(int& VMinutes) {
  std::int64_t LSeconds = 0;
  int LMilliseconds = 0;
  SystemClockNow(LSeconds, LMilliseconds);
  TSystemLocalTime LTime;
  if (!SystemLocalTime(LSeconds, LTime)) return false;
  VMinutes = static_cast<int>(LTime.OffsetSeconds / 60);
  return true;
}
