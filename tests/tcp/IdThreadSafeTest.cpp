// SPDX-License-Identifier: Apache-2.0
// The locked counter and lists.
#include "tcp/IdThreadSafe.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(IdThreadSafeInteger, IncrementAndDecrementAnswerTheOldValue) {
  TIdThreadSafeInteger LValue;
  LValue.SetValue(5);
  EXPECT_EQ(LValue.Increment(), 5);
  EXPECT_EQ(LValue.Value(), 6);
  // Decrement takes a step: it answers the old 6 and leaves 6 - 3 = 3.
  EXPECT_EQ(LValue.Decrement(3), 6);
  EXPECT_EQ(LValue.Value(), 3);
}

TEST(IdThreadSafeInteger, ConcurrentIncrementsAreNotLost) {
  TIdThreadSafeInteger LValue;
  std::vector<std::thread> LThreads;
  for (int i = 0; i < 4; ++i) {
    LThreads.emplace_back([&] {
      for (int j = 0; j < 10000; ++j) {
        LValue.Increment();
      }
    });
  }
  // All threads are joined before the total is read, and before LThreads goes: destroying a
  // std::thread that is still joinable calls std::terminate.
  for (auto& LThread : LThreads) {
    support::JoinWithin(LThread);
  }
  EXPECT_EQ(LValue.Value(), 40000);
}

TEST(IdThreadSafeList, PopAndPullTakeFromEitherEndAndAnswerNoneWhenEmpty) {
  TIdThreadSafeList<int> LList;
  EXPECT_EQ(LList.Pop(), nullptr);
  EXPECT_EQ(LList.Pull(), nullptr);
  EXPECT_TRUE(LList.IsEmpty());

  int a = 1, b = 2, c = 3;
  LList.Add(&a);
  LList.Add(&b);
  LList.Add(&a);  // already there
  LList.Add(&c);
  EXPECT_EQ(LList.Count(), 3);
  // The bound is strict: with 3 items, "less than 4" holds and "less than 3" does not.
  EXPECT_TRUE(LList.IsCountLessThan(4));
  EXPECT_FALSE(LList.IsCountLessThan(3));
  // The list now holds a, b, c. Pop takes the last, c, and Pull the first, a, which leaves b
  // alone.
  EXPECT_EQ(LList.Pop(), &c);
  EXPECT_EQ(LList.Pull(), &a);
  EXPECT_EQ(LList.Count(), 1);
}

TEST(IdThreadSafeList, AssignCopiesTheItemsInOrder) {
  int a = 1, b = 2;
  TIdThreadSafeList<int> LSource;
  LSource.Add(&a);
  LSource.Add(&b);
  TIdThreadSafeList<int> LTarget;
  // The target starts with b so that the order tells replacing from appending: had the old item
  // stayed in front, b would be pulled first.
  LTarget.Add(&b);
  LTarget.Assign(LSource);
  EXPECT_EQ(LTarget.Pull(), &a);
  EXPECT_EQ(LTarget.Pull(), &b);
  EXPECT_EQ(LTarget.Pull(), nullptr);
}

struct TCounted {
  explicit TCounted(int& ACount) : FCount(ACount) {}
  ~TCounted() { ++FCount; }
  int& FCount;
};

TEST(IdThreadSafeObjectList, FreesItsItemsOnlyWhenAskedOrWhenOwning) {
  int LFreed = 0;
  TCounted LKept(LFreed);
  {
    TIdThreadSafeObjectList<TCounted> LReferring;
    LReferring.Add(&LKept);
  }
  EXPECT_EQ(LFreed, 0);
  {
    TIdThreadSafeObjectList<TCounted> LOwning;
    LOwning.SetOwnsObjects(true);
    LOwning.Add(new TCounted(LFreed));
    LOwning.Add(new TCounted(LFreed));
  }
  EXPECT_EQ(LFreed, 2);
  TIdThreadSafeObjectList<TCounted> LList;
  LList.Add(new TCounted(LFreed));
  // Ownership was never switched on for LList, so its destruction alone would free nothing.
  // ClearAndFree deletes the item itself, taking the count from 2 to 3.
  LList.ClearAndFree();
  EXPECT_EQ(LFreed, 3);
  EXPECT_TRUE(LList.IsEmpty());
}

}  // namespace
