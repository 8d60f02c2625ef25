// SPDX-License-Identifier: Apache-2.0
// The thread scheduler: yarns handed out and given back, the thread limit, and the end of
// every yarn.
#include "tcp/IdSchedulerOfThreadDefault.h"

#include "tcp/IdThreadException.h"
#include "io/IdException.h"
#include "tcp/IdThread.h"
#include "tcp/IdYarn.h"
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

// Runs until its thread is stopped; counts its run steps.
class TBusyTask : public TIdTask {
public:
  TBusyTask(TIdYarn* AYarn, std::atomic<int>& ARuns, std::atomic<bool>& ADone)
      : TIdTask(AYarn), FRuns(ARuns), FDone(ADone) {}
  ~TBusyTask() override { FDone = true; }

protected:
  bool TaskRun() override {
    ++FRuns;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

private:
  std::atomic<int>& FRuns;
  std::atomic<bool>& FDone;
};

// Answers false from its first run step.
class TOneShotTask : public TIdTask {
public:
  TOneShotTask(TIdYarn* AYarn, std::atomic<bool>& ARan) : TIdTask(AYarn), FRan(ARan) {}

protected:
  bool TaskRun() override {
    FRan = true;
    return false;
  }

private:
  std::atomic<bool>& FRan;
};

// Raises from its first run step.
class TFailingTask : public TIdTask {
public:
  using TIdTask::TIdTask;

protected:
  bool TaskRun() override { throw EIdException(u"task failed"); }
};

TEST(IdSchedulerOfThread, MaxThreadsAllowsOneMoreThanTheLimit) {
  TIdSchedulerOfThreadDefault LScheduler;
  LScheduler.SetMaxThreads(2);
  TIdYarn* LYarns[3] = {LScheduler.AcquireYarn(), LScheduler.AcquireYarn(), LScheduler.AcquireYarn()};
  try {
    LScheduler.AcquireYarn();
    FAIL() << "no exception";
  } catch (const EIdSchedulerMaxThreadsExceeded& E) {
    EXPECT_EQ(E.Message(), u"The maximum number of threads for this scheduler is exceeded.");
  }
  EXPECT_EQ(LScheduler.ActiveYarns().Count(), 3);
  for (TIdYarn* LYarn : LYarns) {
    LScheduler.TerminateYarn(LYarn);
  }
  EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty());
}

TEST(IdSchedulerOfThread, MaxThreadsCountsTheThreadsThatWaitForATask) {
  std::atomic<bool> LRan{false};
  TIdSchedulerOfThreadDefault LScheduler;
  std::vector<TIdYarn*> LYarns;
  for (int i = 0; i < 4; ++i) {
    LYarns.push_back(LScheduler.AcquireYarn());
  }
  for (TIdYarn* LYarn : LYarns) {
    LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LRan));
  }
  ASSERT_TRUE(support::WaitUntil([&] { return LScheduler.ParkedThreadCount() == 4; }));

  // Four threads wait; a limit of 2 allows three in all, and three yarns at once.
  LScheduler.SetMaxThreads(2);
  EXPECT_THROW(LScheduler.NewThread(), EIdSchedulerMaxThreadsExceeded);
  int LHandedOut = 0;
  try {
    while (LHandedOut < 10) {
      LScheduler.AcquireYarn();
      ++LHandedOut;
    }
  } catch (const EIdSchedulerMaxThreadsExceeded&) {
  }
  EXPECT_EQ(LHandedOut, 3);
}

TEST(IdSchedulerOfThread, MaxThreadsHoldsWhileThreadsComeBackToWait) {
  // Each task ends at once, so threads come back to wait while the next yarn is taken.
  constexpr int Attempts = 20000;
  const int LThreadsBefore = support::ThreadCount();
  std::atomic<bool> LRan{false};
  TIdSchedulerOfThreadDefault LScheduler;
  LScheduler.SetMaxThreads(2);
  int LMostYarns = 0;
  const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int i = 0; i < Attempts && std::chrono::steady_clock::now() < LDeadline; ++i) {
    try {
      TIdYarn* LYarn = LScheduler.AcquireYarn();
      LMostYarns = std::max(LMostYarns, LScheduler.ActiveYarns().Count());
      LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LRan));
    } catch (const EIdSchedulerMaxThreadsExceeded&) {
    }
  }
  EXPECT_LE(LMostYarns, 3);
  // Threads whose task ended wait for the next one: none has ended.
  EXPECT_LE(support::ThreadCount() - LThreadsBefore, 3);
  // Before the scheduler goes: the last tasks may still be giving their yarns back.
  LScheduler.TerminateAllYarns();
}

TEST(IdSchedulerOfThread, NewYarnNeedsAThread) {
  TIdSchedulerOfThreadDefault LScheduler;
  try {
    LScheduler.NewYarn(nullptr);
    FAIL() << "no exception";
  } catch (const EIdException& E) {
    EXPECT_EQ(E.Message(), u"Thread must be specified for the scheduler.");
  }
}

TEST(IdSchedulerOfThread, NewThreadIsSuspendedLoopingAndNamedAfterTheScheduler) {
  TIdSchedulerOfThreadDefault LScheduler;
  LScheduler.SetName(u"Pool");
  std::unique_ptr<TIdThreadWithTask> LThread = LScheduler.NewThread();
  EXPECT_EQ(LThread->Name(), u"Pool User");
  EXPECT_TRUE(LThread->Suspended());
  EXPECT_TRUE(LThread->Loop());
  EXPECT_GE(LThread->StackSize(), IdConnectionThreadStackSize);
}

TEST(IdSchedulerOfThread, AFinishedTaskLeavesItsThreadWaitingForTheNext) {
  const int LThreadsBefore = support::ThreadCount();
  {
    TIdSchedulerOfThreadDefault LScheduler;
    std::atomic<bool> LFirstRan{false};
    TIdYarn* LYarn = LScheduler.AcquireYarn();
    LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LFirstRan));
    EXPECT_TRUE(support::WaitUntil([&] { return LScheduler.ActiveYarns().IsEmpty(); }));
    EXPECT_TRUE(LFirstRan);
    EXPECT_TRUE(support::WaitUntil([&] { return LScheduler.ParkedThreadCount() == 1; }));
    EXPECT_EQ(support::ThreadCount(), LThreadsBefore + 1);

    // The next task runs on the waiting thread: no thread is made for it.
    std::atomic<bool> LSecondRan{false};
    LYarn = LScheduler.AcquireYarn();
    EXPECT_EQ(LScheduler.ParkedThreadCount(), 0u);
    LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LSecondRan));
    EXPECT_TRUE(support::WaitUntil([&] { return LSecondRan && LScheduler.ParkedThreadCount() == 1; }));
    EXPECT_EQ(support::ThreadCount(), LThreadsBefore + 1);

    // A yarn taken for a waiting thread and given up unstarted ends that thread.
    LScheduler.TerminateYarn(LScheduler.AcquireYarn());
    EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty());
    EXPECT_TRUE(support::WaitUntil([&] { return support::ThreadCount() == LThreadsBefore; }));

    LYarn = LScheduler.AcquireYarn();
    LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LFirstRan));
    EXPECT_TRUE(support::WaitUntil([&] { return LScheduler.ParkedThreadCount() == 1; }));
  }
  // The scheduler's end ends the waiting thread.
  EXPECT_TRUE(support::WaitUntil([&] { return support::ThreadCount() == LThreadsBefore; }));
}

TEST(IdSchedulerOfThread, AThreadWhoseTaskFailedEnds) {
  const int LThreadsBefore = support::ThreadCount();
  TIdSchedulerOfThreadDefault LScheduler;
  TIdYarn* LYarn = LScheduler.AcquireYarn();
  LScheduler.StartYarn(LYarn, std::make_unique<TFailingTask>(LYarn));
  EXPECT_TRUE(support::WaitUntil([&] { return LScheduler.ActiveYarns().IsEmpty(); }));
  EXPECT_TRUE(support::WaitUntil([&] { return support::ThreadCount() == LThreadsBefore; }));
  EXPECT_EQ(LScheduler.ParkedThreadCount(), 0u);
}

TEST(IdSchedulerOfThread, TerminateAllYarnsEndsRunningAndWaitingThreads) {
  TIdSchedulerOfThreadDefault LScheduler;
  std::atomic<int> LRuns{0};
  std::atomic<bool> LDone{false};
  TIdYarn* LRunning = LScheduler.AcquireYarn();
  LScheduler.AcquireYarn();  // never started
  LScheduler.StartYarn(LRunning, std::make_unique<TBusyTask>(LRunning, LRuns, LDone));
  ASSERT_TRUE(support::WaitUntil([&] { return LRuns > 0; }));

  LScheduler.TerminateAllYarns();
  EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty());
  // The task is freed before its yarn leaves the list.
  EXPECT_TRUE(LDone);
}

TEST(IdSchedulerOfThread, TerminateAllYarnsEndsAWaitingThreadJustHandedItsTask) {
  // The end comes between Start and the task's first step (a few rounds, to be sure it does).
  for (int LRound = 0; LRound < 5; ++LRound) {
    TIdSchedulerOfThreadDefault LScheduler;
    std::atomic<bool> LRan{false};
    TIdYarn* LYarn = LScheduler.AcquireYarn();
    LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LRan));
    ASSERT_TRUE(support::WaitUntil([&] { return LScheduler.ParkedThreadCount() == 1; }));
    LYarn = LScheduler.AcquireYarn();
    LScheduler.StartYarn(LYarn, std::make_unique<TOneShotTask>(LYarn, LRan));
    LScheduler.TerminateAllYarns();
    EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty()) << "round " << LRound;
  }
}

}  // namespace
