// SPDX-License-Identifier: Apache-2.0
#pragma once
// Date-time parts checked at once, for the date-time tests of every platform.
#include "rtl/DateTime.h"

#include <gtest/gtest.h>

struct TParts {
  int Year, Month, Day, Hour, Min, Sec, MSec;
};

inline TParts DecodeAll(TDateTime AValue) {
  TParts L{};
  DecodeDate(AValue, L.Year, L.Month, L.Day);
  DecodeTime(AValue, L.Hour, L.Min, L.Sec, L.MSec);
  return L;
}

inline void ExpectParts(TDateTime AValue, const TParts& AExpected) {
  const TParts L = DecodeAll(AValue);
  EXPECT_EQ(L.Year, AExpected.Year) << AValue;
  EXPECT_EQ(L.Month, AExpected.Month) << AValue;
  EXPECT_EQ(L.Day, AExpected.Day) << AValue;
  EXPECT_EQ(L.Hour, AExpected.Hour) << AValue;
  EXPECT_EQ(L.Min, AExpected.Min) << AValue;
  EXPECT_EQ(L.Sec, AExpected.Sec) << AValue;
  EXPECT_EQ(L.MSec, AExpected.MSec) << AValue;
}

// The offsets of a zone one hour east of Greenwich with summer time (the zone the zone tests set):
// in winter, in summer and now.
inline void ExpectCentralEuropeanOffsets() {
  int LMinutes = 0;
  ASSERT_TRUE(LocalOffsetMinutes(EncodeDate(2021, 1, 15) + 0.5, LMinutes));
  EXPECT_EQ(LMinutes, 60);
  ASSERT_TRUE(LocalOffsetMinutes(EncodeDate(2021, 7, 15) + 0.5, LMinutes));
  EXPECT_EQ(LMinutes, 120);
  ASSERT_TRUE(CurrentLocalOffsetMinutes(LMinutes));
  EXPECT_TRUE(LMinutes == 60 || LMinutes == 120);
}
