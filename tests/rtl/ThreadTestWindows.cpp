// SPDX-License-Identifier: Apache-2.0
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include "ThreadTestKit.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <windows.h>

TEST(ThreadWindowsTest, StackSizeIsRoundedToTheReservationUnit) {
  SYSTEM_INFO LInfo{};
  GetSystemInfo(&LInfo);
  const std::size_t LUnit = LInfo.dwAllocationGranularity;
  bool LRan = false;
  TFunctionThread LThread([&](TFunctionThread&) { LRan = true; }, 256 * 1024 + 1);
  EXPECT_EQ(LThread.StackSize(), (256 * 1024 + LUnit) / LUnit * LUnit);
  LThread.Start();
  support::JoinWithin(LThread);
  EXPECT_TRUE(LRan);
}

TEST(ThreadWindowsTest, PriorityIsAppliedBeforeTheBodyRunsAndWhileItRuns) {
  int LAtStart = 0;
  int LLater = 0;
  TEvent LStarted;
  TEvent LRaised;
  TFunctionThread LThread([&](TFunctionThread&) {
    LAtStart = GetThreadPriority(GetCurrentThread());
    LStarted.SetEvent();
    LRaised.WaitFor(10000);
    LLater = GetThreadPriority(GetCurrentThread());
  });
  LThread.SetPriority(tpLower);
  LThread.Start();
  ASSERT_EQ(LStarted.WaitFor(10000), wrSignaled);
  LThread.SetPriority(tpLowest);
  LRaised.SetEvent();
  support::JoinWithin(LThread);
  EXPECT_EQ(LAtStart, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(LLater, THREAD_PRIORITY_LOWEST);
}
