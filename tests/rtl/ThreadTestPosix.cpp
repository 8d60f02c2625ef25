// SPDX-License-Identifier: Apache-2.0
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include "ThreadTestKit.h"
#include "support/Wait.h"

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

TEST(ThreadTest, NamesAreCutToFifteenBytesOnACharacterBoundary) {
  struct Case {
    String Name;
    std::string Expected;
  };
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
    support::JoinWithin(LThread);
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
  support::JoinWithin(LThread);
  EXPECT_GE(LActual, 256 * 1024 + 1);
  EXPECT_LT(LActual, 1024 * 1024);  // not the system default of several megabytes
}

TEST(ThreadTest, LowerPriorityIsAppliedWhenSetBeforeStart) {
  errno = 0;
  const int LProcessNice = getpriority(PRIO_PROCESS, 0);
  int LInside = 0;
  TFunctionThread LThread(
      [&](TFunctionThread&) { LInside = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); });
  LThread.SetPriority(tpLowest);
  LThread.Start();
  support::JoinWithin(LThread);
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
      TFunctionThread LThread(
          [&](TFunctionThread&) { LInside = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); });
      LThread.SetPriority(LCase.Priority);
      LThread.Start();
      support::JoinWithin(LThread);
    });
    LCreator.SetPriority(tpHighest);
    LCreator.Start();
    support::JoinWithin(LCreator);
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
  support::JoinWithin(LThread);
  EXPECT_TRUE(LFlagged);
  EXPECT_EQ(LWriteError, EPIPE);
  EXPECT_FALSE(TThread::CurrentThreadBlocksSigPipe());
}
