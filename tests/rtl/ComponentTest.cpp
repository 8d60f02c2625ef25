// SPDX-License-Identifier: Apache-2.0
#include "rtl/Component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what happens to it in a log that outlives it.
class TProbe : public TComponent {
public:
  // The base constructor already enters the probe with its owner, so an owning probe logs its
  // insert before this one has a name.
  TProbe(TComponent* AOwner, const char* AName, std::vector<std::string>& ALog) : TComponent(AOwner), FLog(ALog) {
    SetName(Utf8ToString(AName));
  }
  // The base part is still whole here, so the name and state can be read. The suffix appears when
  // an owner marked the probe before freeing it; a probe deleted directly logs without it.
  ~TProbe() override {
    const bool LDestroying = (ComponentState() & csDestroying) != 0;
    FLog.push_back("free " + StringToUtf8(Name()) + (LDestroying ? " destroying" : ""));
  }

  TComponent* FWatched = nullptr;
  bool FLoadingSeenInLoaded = false;

protected:
  // Logs the name of the probe that receives the notice, not of the component the notice is about.
  void Notification(TComponent* AComponent, TOperation AOperation) override {
    TComponent::Notification(AComponent, AOperation);
    FLog.push_back(StringToUtf8(Name()) + (AOperation == opInsert ? " insert" : " remove"));
    if (AOperation == opRemove && AComponent == FWatched) FWatched = nullptr;
  }
  void Loaded() override {
    // Sampled before the base call, so a change of state made there cannot hide what a derived
    // class sees on entry.
    FLoadingSeenInLoaded = (ComponentState() & csLoading) != 0;
    TComponent::Loaded();
  }

private:
  // A reference, so each test declares its log before its probes: the probes on the stack are then
  // destroyed while the log still exists.
  std::vector<std::string>& FLog;
};

}  // namespace

TEST(ComponentTest, OwnerFreesWhatItOwnsLastAddedFirst) {
  std::vector<std::string> LLog;
  auto* LOwner = new TProbe(nullptr, "owner", LLog);
  auto* LFirst = new TProbe(LOwner, "first", LLog);
  new TProbe(LOwner, "second", LLog);
  new TProbe(LFirst, "grandchild", LLog);
  // Just the directly owned ones count; the grandchild belongs to LFirst, and so it is freed
  // during the destruction of LFirst, after that one's own line.
  EXPECT_EQ(LOwner->ComponentCount(), 2);
  EXPECT_EQ(LOwner->Components(0), LFirst);
  EXPECT_EQ(LFirst->Owner(), LOwner);
  EXPECT_THROW(LOwner->Components(2), EComponentError);
  LLog.clear();
  delete LOwner;
  // The owner's own destructor body runs before ~TComponent marks it.
  EXPECT_EQ(LLog, (std::vector<std::string>{"free owner", "free second destroying", "free first destroying",
                                            "free grandchild destroying"}));
}

TEST(ComponentTest, OwnerIsToldOfInsertAndRemoval) {
  std::vector<std::string> LLog;
  TProbe LOwner(nullptr, "owner", LLog);
  auto* LChild = new TProbe(&LOwner, "child", LLog);
  delete LChild;
  // The derived destructor body runs before the base one that tells the owner, hence "free child"
  // ahead of "owner remove".
  EXPECT_EQ(LLog, (std::vector<std::string>{"owner insert", "free child", "owner remove"}));
  EXPECT_EQ(LOwner.ComponentCount(), 0);
}

TEST(ComponentTest, WatchedComponentTellsItsWatchersWhenItDies) {
  std::vector<std::string> LLog;
  TProbe LWatcher(nullptr, "watcher", LLog);
  auto* LWatched = new TProbe(nullptr, "watched", LLog);
  LWatcher.FWatched = LWatched;
  LWatcher.FreeNotification(LWatched);
  LWatcher.FreeNotification(LWatched);  // once is enough
  delete LWatched;
  EXPECT_EQ(LWatcher.FWatched, nullptr);
  EXPECT_EQ(LLog, (std::vector<std::string>{"free watched", "watcher remove"}));
}

TEST(ComponentTest, RemovedNoticeAndDeadWatcherAreNotCalled) {
  std::vector<std::string> LLog;
  auto* LWatched = new TProbe(nullptr, "watched", LLog);
  {
    TProbe LQuiet(nullptr, "quiet", LLog);
    LQuiet.FreeNotification(LWatched);
    LQuiet.RemoveFreeNotification(LWatched);
    auto* LShortLived = new TProbe(nullptr, "short", LLog);
    LShortLived->FreeNotification(LWatched);
    delete LShortLived;  // the watched one is told and forgets it
  }
  // Drops the "free" lines of both watchers, which are gone by now, so that just the death of
  // LWatched is compared.
  LLog.clear();
  delete LWatched;  // would call a freed watcher if the link were kept
  EXPECT_EQ(LLog, (std::vector<std::string>{"free watched"}));
}

TEST(ComponentTest, LoadingStateLastsUntilLoaded) {
  std::vector<std::string> LLog;
  TProbe L(nullptr, "server", LLog);
  EXPECT_EQ(L.ComponentState(), 0u);
  L.BeginLoad();
  EXPECT_NE(L.ComponentState() & csLoading, 0u);
  L.EndLoad();
  // EndLoad has to call Loaded while csLoading is still set; the flag is gone once EndLoad
  // returns.
  EXPECT_TRUE(L.FLoadingSeenInLoaded);
  EXPECT_EQ(L.ComponentState() & csLoading, 0u);
  L.SetDesigning(true);
  EXPECT_EQ(L.ComponentState(), static_cast<TComponentState>(csDesigning));
  L.SetDesigning(false);
  EXPECT_EQ(L.ComponentState(), 0u);
}
