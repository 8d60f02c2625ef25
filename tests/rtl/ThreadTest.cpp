// SPDX-License-Identifier: Apache-2.0
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include "ThreadTestKit.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t GenerousWaitMs = 10000;

}  // namespace

TEST(ThreadTest, CreatedUnstartedThenRunsOnceAndAnswersItsReturnValue) {
  std::atomic<int> LRuns{0};
  TThreadID LInside = 0;
  TFunctionThread LThread([&](TFunctionThread& T) {
    ++LRuns;
    LInside = TThread::CurrentThreadID();
    T.SetReturnValue(7);
  });
  EXPECT_TRUE(LThread.Suspended());
  EXPECT_EQ(LThread.ThreadID(), 0u);
  EXPECT_EQ(LThread.WaitFor(), 0);  // never started: nothing to wait for
  LThread.Start();
  LThread.Start();  // a second start changes nothing
  EXPECT_FALSE(LThread.Suspended());
  support::JoinWithin(LThread);
  EXPECT_EQ(LThread.WaitFor(), 7);
  EXPECT_EQ(LThread.WaitFor(), 7);
  EXPECT_TRUE(LThread.Finished());
  EXPECT_EQ(LRuns.load(), 1);
  EXPECT_EQ(LInside, LThread.ThreadID());
  EXPECT_EQ(LThread.FatalException(), nullptr);
}

TEST(ThreadTest, EachThreadKeepsABlockOfItsOwnUntilItEnds) {
  std::uint8_t* LBlock = TThread::CurrentThreadBlock(100);
  std::fill_n(LBlock, 100, std::uint8_t{0x5A});
  EXPECT_EQ(TThread::CurrentThreadBlock(50), LBlock);
  EXPECT_EQ(TThread::CurrentThreadBlock(100), LBlock);
  EXPECT_EQ(LBlock[99], 0x5A);
  std::fill_n(TThread::CurrentThreadBlock(1 << 20), 1 << 20, std::uint8_t{1});

  // Thousands of threads, eight alive at a time, each filling its block and ending: where a
  // thread's end frees its block wrongly, every end damages the heap, which a checked heap
  // (wine's, in the Windows runs) reports and an unchecked one may crash on later.
  constexpr std::size_t BlockSize = 32 * 1024;
  for (int LRound = 0; LRound < 250 && !::testing::Test::HasFailure(); ++LRound) {
    std::vector<std::uint8_t*> LBlocks(8);
    std::atomic<int> LFilled{0};
    TEvent LAllFilled(true, false);
    std::vector<std::unique_ptr<TFunctionThread>> LThreads;
    for (std::size_t i = 0; i < LBlocks.size(); ++i) {
      LThreads.push_back(std::make_unique<TFunctionThread>([&, i](TFunctionThread&) {
        std::uint8_t* LOwn = TThread::CurrentThreadBlock(BlockSize);
        std::fill_n(LOwn, BlockSize, static_cast<std::uint8_t>(i));
        LBlocks[i] = LOwn;
        if (++LFilled == static_cast<int>(LBlocks.size())) LAllFilled.SetEvent();
        static_cast<void>(LAllFilled.WaitFor(GenerousWaitMs));
        const bool LKept = TThread::CurrentThreadBlock(BlockSize) == LOwn &&
                           std::all_of(LOwn, LOwn + BlockSize, [i](std::uint8_t B) { return B == i; });
        if (!LKept) LBlocks[i] = nullptr;
      }));
      LThreads.back()->Start();
    }
    for (auto& LThread : LThreads) support::JoinWithin(*LThread);
    std::vector<std::uint8_t*> LDistinct = LBlocks;
    std::sort(LDistinct.begin(), LDistinct.end());
    EXPECT_EQ(std::unique(LDistinct.begin(), LDistinct.end()), LDistinct.end()) << "round " << LRound;
    EXPECT_EQ(std::count(LBlocks.begin(), LBlocks.end(), nullptr), 0) << "round " << LRound;
  }
}

TEST(ThreadTest, NeverStartedThreadIsFreedWithoutRunning) {
  std::atomic<int> LRuns{0};
  {
    TFunctionThread LThread([&](TFunctionThread&) { ++LRuns; });
  }
  EXPECT_EQ(LRuns.load(), 0);
}

TEST(ThreadTest, TerminateEndsABodyThatPollsTheFlag) {
  std::atomic<bool> LLeft{false};
  TEvent LRunning;
  class TPolling : public TThread {
  public:
    TPolling(std::atomic<bool>& ALeft, TEvent& ARunning) : FLeft(ALeft), FRunning(ARunning) {}
    ~TPolling() override {
      Terminate();
      support::JoinWithin(*this);
    }

  protected:
    void Execute() override {
      FRunning.SetEvent();
      while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      FLeft = true;
    }

  private:
    std::atomic<bool>& FLeft;
    TEvent& FRunning;
  };
  auto* LThread = new TPolling(LLeft, LRunning);
  LThread->Start();
  ASSERT_EQ(LRunning.WaitFor(GenerousWaitMs), wrSignaled);
  EXPECT_FALSE(LThread->Terminated());
  EXPECT_FALSE(LThread->Finished());
  delete LThread;
  EXPECT_TRUE(LLeft.load());
}

TEST(ThreadTest, FreeOnTerminateDeletesItselfOnItsOwnThread) {
  for (bool LSetInside : {false, true}) {
    TEvent LDestroyed;
    std::atomic<TThreadID> LBodyThread{0};
    std::atomic<TThreadID> LDestroyThread{1};
    auto* LThread = new TFunctionThread([&, LSetInside](TFunctionThread& T) {
      if (LSetInside) T.SetFreeOnTerminate(true);
      LBodyThread = TThread::CurrentThreadID();
    });
    LThread->FOnDestroy = [&] {
      LDestroyThread = TThread::CurrentThreadID();
      LDestroyed.SetEvent();
    };
    if (!LSetInside) LThread->SetFreeOnTerminate(true);
    LThread->Start();
    ASSERT_EQ(LDestroyed.WaitFor(GenerousWaitMs), wrSignaled) << LSetInside;
    EXPECT_EQ(LDestroyThread.load(), LBodyThread.load()) << LSetInside;
  }
}

TEST(ThreadTest, WaitingOnItselfOrOnASelfFreeingThreadIsRefused) {
  TEvent LRelease;
  TEvent LDestroyed;
  std::atomic<bool> LRefusedInside{false};
  auto* LThread = new TFunctionThread([&](TFunctionThread& T) {
    try {
      T.WaitFor();
    } catch (const EThread&) {
      LRefusedInside = true;
    }
    LRelease.WaitFor(GenerousWaitMs);
  });
  LThread->FOnDestroy = [&] { LDestroyed.SetEvent(); };
  LThread->SetFreeOnTerminate(true);
  LThread->Start();
  EXPECT_THROW(LThread->WaitFor(), EThread);
  LRelease.SetEvent();
  ASSERT_EQ(LDestroyed.WaitFor(GenerousWaitMs), wrSignaled);
  EXPECT_TRUE(LRefusedInside.load());
}

TEST(ThreadTest, ExceptionLeavingExecuteIsKept) {
  TFunctionThread LThread([](TFunctionThread&) { throw std::runtime_error("boom"); });
  LThread.Start();
  support::JoinWithin(LThread);
  ASSERT_NE(LThread.FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(LThread.FatalException()), std::runtime_error);
}

TEST(ThreadTest, EventsWakeWaitersAndTimeOut) {
  TEvent LManual(true, false);
  EXPECT_EQ(LManual.WaitFor(0), wrTimeout);
  LManual.SetEvent();
  EXPECT_EQ(LManual.WaitFor(0), wrSignaled);
  EXPECT_EQ(LManual.WaitFor(0), wrSignaled);
  LManual.ResetEvent();
  EXPECT_EQ(LManual.WaitFor(1), wrTimeout);

  TEvent LAuto(false, true);
  EXPECT_EQ(LAuto.WaitFor(0), wrSignaled);
  EXPECT_EQ(LAuto.WaitFor(0), wrTimeout);

  TEvent LGo;
  std::atomic<bool> LWoken{false};
  TFunctionThread LWaiter([&](TFunctionThread&) { LWoken = LGo.WaitFor(GenerousWaitMs) == wrSignaled; });
  LWaiter.Start();
  LGo.SetEvent();
  support::JoinWithin(LWaiter);
  EXPECT_TRUE(LWoken.load());
}

TEST(ThreadTest, AnAutoResetEventReleasesOneWaiterPerSet) {
  constexpr int Waiters = 4;
  TEvent LEvent(false, false);
  std::atomic<int> LReleased{0};
  std::vector<std::unique_ptr<TFunctionThread>> LThreads;
  for (int I = 0; I < Waiters; ++I) {
    LThreads.push_back(std::make_unique<TFunctionThread>([&](TFunctionThread&) {
      if (LEvent.WaitFor(GenerousWaitMs) == wrSignaled) ++LReleased;
    }));
    LThreads.back()->Start();
  }
  for (int LSets = 1; LSets <= Waiters; ++LSets) {
    LEvent.SetEvent();
    support::WaitUntil([&] { return LReleased >= LSets; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a second release, if any
    EXPECT_EQ(LReleased, LSets);
  }
  for (auto& LThread : LThreads) support::JoinWithin(*LThread);
  EXPECT_EQ(LEvent.WaitFor(0), wrTimeout);
}

TEST(ThreadTest, CriticalSectionIsReentrantForItsHolderOnly) {
  TCriticalSection LLock;
  LLock.Enter();
  {
    TLockGuard LAgain(LLock);  // the holder may take it again
    bool LOtherGotIt = true;
    TFunctionThread LOther([&](TFunctionThread&) {
      LOtherGotIt = LLock.TryEnter();
      if (LOtherGotIt) LLock.Leave();
    });
    LOther.Start();
    support::JoinWithin(LOther);
    EXPECT_FALSE(LOtherGotIt);
  }
  LLock.Leave();
  bool LOtherGotIt = false;
  TFunctionThread LOther([&](TFunctionThread&) {
    LOtherGotIt = LLock.TryEnter();
    if (LOtherGotIt) LLock.Leave();
  });
  LOther.Start();
  support::JoinWithin(LOther);
  EXPECT_TRUE(LOtherGotIt);
}
