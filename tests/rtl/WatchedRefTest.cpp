// SPDX-License-Identifier: Apache-2.0
#include "rtl/WatchedRef.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts its own destruction in a counter that outlives it.
class TCounted : public TComponent {
public:
  TCounted(TComponent* AOwner, int& VFreed) : TComponent(AOwner), FFreed(VFreed) {}
  ~TCounted() override { ++FFreed; }

private:
  int& FFreed;
};

// A component that holds a reference to another and counts the removal notices it gets.
class THolder : public TComponent {
public:
  THolder() : TComponent(nullptr) {}

  TWatchedRef<TComponent> FRef{*this};
  int FRemovals = 0;

protected:
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == opRemove) ++FRemovals;
  }
};

class TPlain {
public:
  explicit TPlain(int& VFreed) : FFreed(VFreed) {}
  TPlain(const TPlain&) = delete;
  TPlain& operator=(const TPlain&) = delete;
  ~TPlain() { ++FFreed; }

private:
  int& FFreed;
};

}  // namespace

TEST(WatchedRefTest, OwnedComponentIsFreedOnceAndReplacingItFreesTheOld) {
  int LFirstFreed = 0;
  int LSecondFreed = 0;
  {
    THolder LHolder;
    LHolder.FRef.Own(std::make_unique<TCounted>(nullptr, LFirstFreed));
    EXPECT_TRUE(LHolder.FRef.Owned());
    // Also owned by its component owner, the holder: whoever comes first frees it.
    LHolder.FRef.Own(std::make_unique<TCounted>(&LHolder, LSecondFreed));
    EXPECT_EQ(LFirstFreed, 1);
    EXPECT_EQ(LSecondFreed, 0);
  }
  EXPECT_EQ(LFirstFreed, 1);
  EXPECT_EQ(LSecondFreed, 1);
}

TEST(WatchedRefTest, BorrowedComponentIsNotFreed) {
  int LFreed = 0;
  TCounted LTarget(nullptr, LFreed);
  {
    THolder LHolder;
    LHolder.FRef.Borrow(&LTarget);
    EXPECT_EQ(LHolder.FRef.Get(), &LTarget);
    EXPECT_FALSE(LHolder.FRef.Owned());
    LHolder.FRef.Reset();
    EXPECT_EQ(LHolder.FRef.Get(), nullptr);
    LHolder.FRef.Borrow(&LTarget);
  }
  EXPECT_EQ(LFreed, 0);
}

TEST(WatchedRefTest, ComponentFreedElsewhereIsForgottenAndTheHolderTold) {
  int LFreed = 0;
  THolder LHolder;
  auto* LBorrowed = new TCounted(nullptr, LFreed);
  LHolder.FRef.Borrow(LBorrowed);
  delete LBorrowed;
  EXPECT_EQ(LHolder.FRef.Get(), nullptr);
  EXPECT_FALSE(LHolder.FRef.Owned());
  EXPECT_EQ(LHolder.FRemovals, 1);

  // One it owns but its component owner frees first is not freed twice.
  auto* LOwner = new THolder;
  LHolder.FRef.Own(std::make_unique<TCounted>(LOwner, LFreed));
  delete LOwner;
  EXPECT_EQ(LHolder.FRef.Get(), nullptr);
  EXPECT_EQ(LFreed, 2);
}

TEST(WatchedRefTest, DroppingOneOfTwoLinksKeepsTheOtherWatching) {
  // Two components that refer to each other, as a connection and its I/O handler do: the
  // link one of them lets go must not silence the other's.
  THolder LKeeper;
  auto* LLeaver = new THolder;
  LKeeper.FRef.Borrow(LLeaver);
  LLeaver->FRef.Borrow(&LKeeper);
  LLeaver->FRef.Reset();
  delete LLeaver;
  EXPECT_EQ(LKeeper.FRef.Get(), nullptr);
  EXPECT_EQ(LKeeper.FRemovals, 1);
}

TEST(WatchedRefTest, PlainObjectIsFreedOnlyWhenOwned) {
  int LOwnedFreed = 0;
  int LKeptFreed = 0;
  TPlain LKept(LKeptFreed);
  {
    TWatchedRef<TPlain> LRef;
    LRef.Own(std::make_unique<TPlain>(LOwnedFreed));
    LRef.Borrow(&LKept);
    EXPECT_EQ(LOwnedFreed, 1);
    EXPECT_EQ(LRef.Get(), &LKept);
  }
  EXPECT_EQ(LOwnedFreed, 1);
  EXPECT_EQ(LKeptFreed, 0);
}
