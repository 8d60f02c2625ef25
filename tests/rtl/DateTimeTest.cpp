// SPDX-License-Identifier: Apache-2.0
#include "rtl/DateTime.h"
#include "rtl/Exception.h"

#include "DateTimeTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

// Checks the date-time conversions that need no time zone: dates and times to a double and back,
// weekdays and Unix seconds. A value counts days from 1899-12-30 as day 0, with the time of day as
// its fraction. Most tests encode a value, then take it apart again with ExpectParts or DecodeAll
// and compare the fields. The rest pin the edges: impossible dates, days before day 0, and values
// too large or too small to hold a moment.
TEST(DateTimeTest, KnownDayNumbers) {
  struct Case {
    int Y, M, D;
    double Expected;
  };
  // The neighbours 60 and 61 show that 1900 has no 29 February, and -1 and 1 show that the count
  // runs on evenly through day 0.
  const Case LCases[] = {
      {1899, 12, 30, 0},  {1899, 12, 31, 1},   {1900, 1, 1, 2},         {1900, 2, 28, 60},
      {1900, 3, 1, 61},   {1970, 1, 1, 25569}, {2000, 1, 1, 36526},     {2000, 2, 29, 36585},
      {1899, 12, 29, -1}, {1, 1, 1, -693593},  {9999, 12, 31, 2958465},
  };
  for (const Case& C : LCases) {
    EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Expected) << C.Y << "-" << C.M << "-" << C.D;
    ExpectParts(C.Expected, {C.Y, C.M, C.D, 0, 0, 0, 0});
  }
}

TEST(DateTimeTest, EveryDayRoundTripsAndFollowsTheLastOne) {
  // Starts on the day before the loop, so the first date is checked against a predecessor too.
  TDateTime LPrevious = EncodeDate(1599, 12, 31);
  // The range holds the 400-year leap cycle twice, with century years that are leap (2000) and
  // that are not (1900).
  for (int LYear = 1600; LYear <= 2400; ++LYear) {
    for (int LMonth = 1; LMonth <= 12; ++LMonth) {
      // A wrong month length shows up as well: a day too few or too many breaks the step of one at
      // the next date.
      for (int LDay = 1; LDay <= DaysInMonth(LYear, LMonth); ++LDay) {
        const TDateTime LDate = EncodeDate(LYear, LMonth, LDay);
        ASSERT_EQ(LDate, LPrevious + 1) << LYear << "-" << LMonth << "-" << LDay;
        int LY = 0, LM = 0, LD = 0;
        DecodeDate(LDate, LY, LM, LD);
        // Packs the three fields into one number, such as 20000229, so one comparison covers them
        // all.
        ASSERT_EQ(LY * 10000 + LM * 100 + LD, LYear * 10000 + LMonth * 100 + LDay);
        LPrevious = LDate;
      }
    }
  }
}

TEST(DateTimeTest, LeapYearsAndMonthLengths) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2021, 4), 30);
  // A month out of range gives 0 days instead of raising.
  EXPECT_EQ(DaysInMonth(2021, 13), 0);
}

TEST(DateTimeTest, ImpossibleDatesAndTimesAreRefused) {
  struct DateCase {
    int Y, M, D;
  };
  const DateCase LDates[] = {{1900, 2, 29}, {2021, 4, 31}, {2021, 13, 1}, {2021, 0, 1},
                             {2021, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const DateCase& C : LDates) {
    // 42 is a mark: a refused date must leave the output as it was.
    TDateTime LValue = 42;
    EXPECT_FALSE(TryEncodeDate(C.Y, C.M, C.D, LValue));
    EXPECT_EQ(LValue, 42);
    EXPECT_THROW(EncodeDate(C.Y, C.M, C.D), EConvertError);
  }
  struct TimeCase {
    int H, N, S, MS;
  };
  // Each of the first four cases puts one field just past its highest value; the last takes the
  // hour below zero.
  const TimeCase LTimes[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const TimeCase& C : LTimes) {
    TDateTime LValue = 0;
    EXPECT_FALSE(TryEncodeTime(C.H, C.N, C.S, C.MS, LValue));
    EXPECT_THROW(EncodeTime(C.H, C.N, C.S, C.MS), EConvertError);
  }
  try {
    EncodeDate(1900, 2, 29);
  } catch (const EConvertError& E) {
    // Month and day stand in the message without leading zeros.
    EXPECT_EQ(E.Message(), u"1900-2-29 is not a valid date.");
  }
}

TEST(DateTimeTest, TimesRoundTripToTheMillisecond) {
  const TDateTime LDay = EncodeDate(1994, 11, 6);
  // 997 shares no factor with 1000, so the samples run through every millisecond value while
  // hours, minutes and seconds change as well.
  for (int LMSecs = 0; LMSecs < 86400000; LMSecs += 997) {
    // Splits the count by hand: 3988 ms, the fourth step after zero, becomes 0:00:03.988.
    const int H = LMSecs / 3600000, N = LMSecs / 60000 % 60, S = LMSecs / 1000 % 60, MS = LMSecs % 1000;
    const TDateTime LValue = ComposeDateTime(LDay, EncodeTime(H, N, S, MS));
    const TParts L = DecodeAll(LValue);
    ASSERT_EQ((L.Hour * 60 + L.Min) * 60000 + L.Sec * 1000 + L.MSec, LMSecs);
    // The last sample is 23:59:59.023, so no time in the loop may round over into day 7.
    ASSERT_EQ(L.Day, 6);
  }
  // Half a millisecond before midnight rounds into the next day.
  ExpectParts(LDay + 1 - 0.4 / MSecsPerDay, {1994, 11, 7, 0, 0, 0, 0});
  ExpectParts(LDay + 0.5, {1994, 11, 6, 12, 0, 0, 0});
}

TEST(DateTimeTest, NegativeValuesKeepTheTimeAsAnAbsoluteFraction) {
  // -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
  ExpectParts(-1.25, {1899, 12, 29, 6, 0, 0, 0});
  // The whole part -1 gives 29 December and the fraction 0.75 gives 18:00, read forward from
  // midnight although the number is negative.
  ExpectParts(-1.75, {1899, 12, 29, 18, 0, 0, 0});
  ExpectParts(-693593.5, {1, 1, 1, 12, 0, 0, 0});
  // For a negative date the time is taken away, -1 - 0.25 = -1.25, while the next line adds it, 2
  // + 0.25 = 2.25.
  EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
  EXPECT_EQ(ComposeDateTime(EncodeDate(1900, 1, 1), EncodeTime(6, 0, 0, 0)), 2.25);
  // Before day 0 a smaller number can be a later moment: -1.25 lies six hours after -1.0, so
  // values must not be compared or subtracted as plain numbers there.
  EXPECT_EQ(DateTimeToUnixTime(-1.25), DateTimeToUnixTime(-1.0) + 6 * 3600);
}

TEST(DateTimeTest, DayOfWeekCountsFromSunday) {
  struct Case {
    int Y, M, D, Expected;
  };
  const Case LCases[] = {{1899, 12, 30, 7}, {1899, 12, 31, 1}, {1899, 12, 29, 6}, {1994, 11, 6, 1},
                         {2021, 1, 1, 6},   {2000, 2, 29, 3},  {1, 1, 1, 2}};
  for (const Case& C : LCases) {
    // The time 0.75 must not move the weekday, also for 1899-12-29, where the composed value is
    // -1.75.
    EXPECT_EQ(DayOfWeek(ComposeDateTime(EncodeDate(C.Y, C.M, C.D), 0.75)), C.Expected)
        << C.Y << "-" << C.M << "-" << C.D;
  }
}

TEST(DateTimeTest, UnixTimeWithoutZoneShift) {
  EXPECT_EQ(UnixTimeToDateTime(0), 25569);
  ExpectParts(UnixTimeToDateTime(784111777), {1994, 11, 6, 8, 49, 37, 0});
  ExpectParts(UnixTimeToDateTime(-1), {1969, 12, 31, 23, 59, 59, 0});
  // -2209161600 is midnight of day 0. One day and one hour earlier is 23:00 on 28 December, which
  // needs day -2 with a fraction of 23/24.
  ExpectParts(UnixTimeToDateTime(-2209161600 - 86400 - 3600), {1899, 12, 28, 23, 0, 0, 0});
  for (std::int64_t LSeconds : {std::int64_t(0), std::int64_t(1), std::int64_t(-1), std::int64_t(951782400),
                                std::int64_t(-2209161600 - 86399), std::int64_t(253402300799)}) {
    EXPECT_EQ(DateTimeToUnixTime(UnixTimeToDateTime(LSeconds)), LSeconds);
  }
  // Part-seconds round down, also before 1970.
  EXPECT_EQ(DateTimeToUnixTime(UnixDateDelta - 0.5 / SecsPerDay), -1);
}

TEST(DateTimeTest, ValuesWithoutAMillisecondCountReadAsNoDate) {
  // Beyond 2^63 milliseconds either way, and NaN and the infinities, there is no moment to
  // read; values below half a millisecond round to none. All of them read as 0.
  using LLimits = std::numeric_limits<double>;
  // -2^63 is exact as a double, so this is the very edge of the millisecond count, about -1.07e11
  // days.
  const double LMinMSecsInDays = static_cast<double>(std::numeric_limits<std::int64_t>::min()) / MSecsPerDay;
  const TDateTime LValues[] = {1e15,
                               -1e15,
                               LLimits::max(),
                               LLimits::lowest(),
                               LLimits::infinity(),
                               -LLimits::infinity(),
                               LLimits::quiet_NaN(),
                               LMinMSecsInDays,
                               -LMinMSecsInDays,
                               LLimits::denorm_min(),
                               -LLimits::denorm_min(),
                               0.4 / MSecsPerDay};
  for (const TDateTime LValue : LValues) {
    ExpectParts(LValue, {1899, 12, 30, 0, 0, 0, 0});
    EXPECT_EQ(DayOfWeek(LValue), 7) << LValue;
    // The seconds of day 0 itself: -25569 days of 86400 seconds.
    EXPECT_EQ(DateTimeToUnixTime(LValue), -2209161600) << LValue;
  }
  // Far outside the calendar but within the count, a value still has its moment.
  EXPECT_EQ(DateTimeToUnixTime(1e11), (100000000000 - 25569) * SecsPerDay);
  // 1e11 days are 8.64e18 milliseconds, just under the 9.22e18 that 64 bits hold.
  EXPECT_EQ(DateTimeToUnixTime(-1e11), (-100000000000 - 25569) * SecsPerDay);
}
