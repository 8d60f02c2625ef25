#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t GenerousWaitMs = 10000;

// Runs a function as its body; everything it touches lives outside the thread object.
class TFunctionThread : public TThread {
public:
  explicit TFunctionThread(std::function<void(TFunctionThread&)> ABody, std::size_t AStackSize = 0)
      : TThread(AStackSize), FBody(std::move(ABody)) {}
  ~TFunctionThread() override {
    if (!FreeOnTerminate()) WaitFor();  // FBody must outlive the running body
    if (FOnDestroy) FOnDestroy();
  }
  std::function<void()> FOnDestroy;

protected:
  void Execute() override { FBody(*this); }

private:
  std::function<void(TFunctionThread&)> FBody;
};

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
  EXPECT_EQ(LThread.WaitFor(), 7);
  EXPECT_EQ(LThread.WaitFor(), 7);
  EXPECT_TRUE(LThread.Finished());
  EXPECT_EQ(LRuns.load(), 1);
  EXPECT_EQ(LInside, LThread.ThreadID());
  EXPECT_EQ(LThread.FatalException(), nullptr);
}

TEST(ThreadTest, NeverStartedThreadIsFreedWithoutRunning) {
  std::atomic<int> LRuns{0};
  { TFunctionThread LThread([&](TFunctionThread&) { ++LRuns; }); }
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
      WaitFor();
    }

  protected:
    void Execute() override {
      FRunning.SetEvent();
      while (!Terminated()) usleep(1000);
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
  LThread.WaitFor();
  ASSERT_NE(LThread.FatalException(), nullptr);
  EXPECT_THROW(std::rethrow_exception(LThread.FatalException()), std::runtime_error);
}

TEST(ThreadTest, NamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case { String Name; std::string Expected; };
  const Case LCases[] = {
      {u"IdHTTPServer1 Listener #1", "IdHTTPServer1 L"},
      {u"short", "short"},
      {u"abcdefghijklmn\u00e9", "abcdefghijklmn"},  // the two-byte letter does not fit
  };
  for (const Case& C : LCases) {
    char LName[16] = {};
    TFunctionThread LThread([&](TFunctionThread&) {
      TThread::NameThreadForDebugging(C.Name);
      pthread_getname_np(pthread_self(), LName, sizeof LName);
    });
    LThread.Start();
    LThread.WaitFor();
    EXPECT_EQ(std::string(LName), C.Expected);
  }
}

TEST(ThreadTest, StackSizeIsRoundedToPagesAndUsed) {
  const std::size_t LPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t LActual = 0;
  TFunctionThread LThread(
      [&](TFunctionThread&) {
        pthread_attr_t LAttr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &LAttr), 0);
        pthread_attr_getstacksize(&LAttr, &LActual);
        pthread_attr_destroy(&LAttr);
      },
      256 * 1024 + 1);
  EXPECT_EQ(LThread.StackSize(), 256 * 1024 + LPage);
  LThread.Start();
  LThread.WaitFor();
  EXPECT_GE(LActual, 256 * 1024 + 1);
  EXPECT_LT(LActual, 1024 * 1024);  // not the system default of several megabytes
}

TEST(ThreadTest, LowerPriorityIsAppliedWhenSetBeforeStart) {
  errno = 0;
  const int LProcessNice = getpriority(PRIO_PROCESS, 0);
  int LInside = 0;
  TFunctionThread LThread([&](TFunctionThread&) {
    LInside = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  });
  LThread.SetPriority(tpLowest);
  LThread.Start();
  LThread.WaitFor();
  EXPECT_EQ(LThread.Priority(), tpLowest);
  // Lowering needs no privilege; a process already below that level stays where it is.
  EXPECT_EQ(LInside, std::max(LProcessNice, 10));
}

TEST(ThreadTest, ANewThreadRunsAtItsOwnPriorityNotAtItsCreators) {
  struct TCase {
    TThreadPriority Priority;
    int Nice;
  };
  for (const TCase LCase : {TCase{tpNormal, 0}, TCase{tpLower, 5}}) {
    int LCreatorNice = 0;
    int LInside = 0;
    TFunctionThread LCreator([&](TFunctionThread&) {
      LCreatorNice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
      TFunctionThread LThread([&](TFunctionThread&) {
        LInside = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
      });
      LThread.SetPriority(LCase.Priority);
      LThread.Start();
      LThread.WaitFor();
    });
    LCreator.SetPriority(tpHighest);
    LCreator.Start();
    LCreator.WaitFor();
    if (LCreatorNice != -10) {
      GTEST_SKIP() << "the system does not let this process raise a thread's priority";
    }
    EXPECT_EQ(LInside, LCase.Nice) << "priority " << LCase.Priority;
  }
}

TEST(ThreadTest, ThreadsBlockSigPipeSoABrokenPipeIsAnError) {
  std::atomic<bool> LFlagged{false};
  std::atomic<int> LWriteError{0};
  TFunctionThread LThread([&](TFunctionThread&) {
    LFlagged = TThread::CurrentThreadBlocksSigPipe();
    int LPipe[2];
    if (pipe(LPipe) != 0) return;
    close(LPipe[0]);
    const char LByte = 'x';
    // Unblocked, this write would end the test program.
    if (write(LPipe[1], &LByte, 1) < 0) LWriteError = errno;
    close(LPipe[1]);
  });
  LThread.Start();
  LThread.WaitFor();
  EXPECT_TRUE(LFlagged);
  EXPECT_EQ(LWriteError, EPIPE);
  EXPECT_FALSE(TThread::CurrentThreadBlocksSigPipe());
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
  TFunctionThread LWaiter([&](TFunctionThread&) {
    LGo.WaitFor();
    LWoken = true;
  });
  LWaiter.Start();
  LGo.SetEvent();
  LWaiter.WaitFor();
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
    for (int I = 0; I < 2000 && LReleased < LSets; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time for a second release, if any
    EXPECT_EQ(LReleased, LSets);
  }
  for (auto& LThread : LThreads) LThread->WaitFor();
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
    LOther.WaitFor();
    EXPECT_FALSE(LOtherGotIt);
  }
  LLock.Leave();
  bool LOtherGotIt = false;
  TFunctionThread LOther([&](TFunctionThread&) {
    LOtherGotIt = LLock.TryEnter();
    if (LOtherGotIt) LLock.Leave();
  });
  LOther.Start();
  LOther.WaitFor();
  EXPECT_TRUE(LOtherGotIt);
}
