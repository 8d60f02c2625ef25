// SPDX-License-Identifier: Apache-2.0
// The listener when the system has no thread or no descriptor left for a connection: limits
// lowered in a child run of this program (RLIMIT_NPROC, RLIMIT_NOFILE, dropping root), which
// only POSIX systems have.
#include "tcp/IdCustomTCPServer.h"

#include "io/IdIOHandler.h"
#include "tcp/IdSchedulerOfThreadDefault.h"
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/ThreadStatePosix.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using support::TRawClient;
using support::WaitUntil;

constexpr unsigned ChildDeadlineSeconds = 60;
constexpr uid_t NobodyId = 65534;

// Runs ABody in a fresh run of this test program, so that the limits it lowers stay
// there, and expects it to answer no failure (an empty text); the child's own account of
// a failure shows in the report. The child is ended by SIGALRM past its deadline.
void ExpectNoFailureInChild(const std::function<std::string()>& ABody) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(ChildDeadlineSeconds);
        const std::string LFailure = ABody();
        std::fprintf(stderr, "%s\n", LFailure.c_str());
        std::fflush(stderr);
        std::_Exit(LFailure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A server with one listener on 127.0.0.1 that answers each line with the same line and
// keeps what OnListenException is told.
class TEchoServer {
public:
  TEchoServer() {
    FServer.Bindings().Add()->SetIP(u"127.0.0.1");
    FServer.SetOnExecute([](TIdContext* AContext) {
      TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
      LIOHandler->WriteLn(LIOHandler->ReadLn());
    });
    FServer.SetOnListenException([this](TIdListenerThread*, const std::exception& AException) {
      std::lock_guard<std::mutex> LGuard(FLock);
      FReports.push_back(AException.what());
    });
    FServer.SetOnBeforeListenerRun([this](TIdThread*) { FListenerThreadId = support::SystemThreadId(); });
  }

  TIdCustomTCPServer& Server() { return FServer; }
  std::uint16_t Port() { return FServer.Bindings().Items(0)->Port(); }
  // Once the listener holds the (unstarted) thread for its next connection and sleeps in the
  // system, it waits for that connection: nothing of its own start runs any more (a sanitizer's
  // first checks open descriptors of their own).
  bool ListenerWaits() {
    return WaitUntil([&] { return FServer.Scheduler()->ActiveYarns().Count() == 1 && FListenerThreadId != 0; }) &&
           support::WaitUntilBlocked(FListenerThreadId);
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> LGuard(FLock);
    return FReports;
  }
  bool Echoes(const std::string& ALine) {
    TRawClient LClient(Port());
    return LClient.Send(ALine + "\r\n") && LClient.ReadLine() == ALine;
  }
  // Empty, or what the stop raised.
  std::string Stop() {
    try {
      support::StopWithin(FServer);
    } catch (const std::exception& E) {
      return std::string("the stop raised: ") + E.what();
    }
    return "";
  }

private:
  std::mutex FLock;
  std::vector<std::string> FReports;
  std::atomic<int> FListenerThreadId{0};
  TIdServer<TIdCustomTCPServer> FServer;
};

std::string RefuseAConnectionWithoutAThread() {
  // The thread-count limit does not bind root.
  if (geteuid() == 0 && (setgid(NobodyId) != 0 || setuid(NobodyId) != 0)) {
    return "could not give up root";
  }
  TEchoServer LServer;
  LServer.Server().SetActive(true);
  if (!LServer.ListenerWaits()) {
    return "the listener did not start";
  }
  rlimit LLimit{};
  getrlimit(RLIMIT_NPROC, &LLimit);
  const rlimit LNoMoreThreads{1, LLimit.rlim_max};
  setrlimit(RLIMIT_NPROC, &LNoMoreThreads);
  {
    TRawClient LRefused(LServer.Port());
    if (!LRefused.WaitClosed()) {
      return "the connection that got no thread was left open";
    }
  }
  if (!WaitUntil([&] { return !LServer.Reports().empty(); })) {
    return "the failed thread creation was not reported";
  }
  setrlimit(RLIMIT_NPROC, &LLimit);
  if (!LServer.Echoes("served")) {
    return "the listener stopped serving after a failed thread creation";
  }
  const std::vector<std::string> LReports = LServer.Reports();
  if (LReports.size() != 1 || LReports[0].rfind("Thread creation error: ", 0) != 0) {
    return "reported: " + LReports[0];
  }
  return LServer.Stop();
}

std::string PauseWhileNoDescriptorIsLeft() {
  TEchoServer LServer;
  LServer.Server().SetActive(true);
  // A connection that ends at once, so that what runs once for a first connection is done
  // before descriptors run short (a sanitizer's first checks open descriptors of their own).
  { TRawClient LFirst(LServer.Port()); }
  if (!WaitUntil([&] { return LServer.Server().Contexts().IsEmpty(); }) || !LServer.ListenerWaits()) {
    return "the listener did not start";
  }
  // Every descriptor below the lowered limit taken, but the one the client takes.
  rlimit LLimit{};
  getrlimit(RLIMIT_NOFILE, &LLimit);
  const rlimit LFewDescriptors{static_cast<rlim_t>(support::DescriptorCount() + 16), LLimit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &LFewDescriptors);
  std::vector<int> LTaken;
  for (int LDescriptor = dup(0); LDescriptor >= 0 && LTaken.size() < 4096; LDescriptor = dup(0)) {
    LTaken.push_back(LDescriptor);
  }
  close(LTaken.back());
  LTaken.pop_back();
  std::string LFailure;
  {
    TRawClient LClient(LServer.Port());
    if (!LClient.Connected()) {
      LFailure = "the client could not connect";
    } else {
      // The connection waits in the queue that the listener cannot take it from. Paused
      // between tries, the listener uses a few milliseconds of a second; spinning, all of
      // it that the machine gives.
      timespec LStart{};
      timespec LEnd{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &LStart);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &LEnd);
      const double LBusy =
          static_cast<double>(LEnd.tv_sec - LStart.tv_sec) + static_cast<double>(LEnd.tv_nsec - LStart.tv_nsec) / 1e9;
      if (LBusy >= 0.3) {
        LFailure = "the listener spun: " + std::to_string(LBusy) + " s of processor time in one second";
      }
      for (int LDescriptor : LTaken) {
        close(LDescriptor);
      }
      LTaken.clear();
      if (LFailure.empty() && !(LClient.Send("queued\r\n") && LClient.ReadLine() == "queued")) {
        LFailure = "the queued connection was not served once descriptors were free";
      }
    }
  }
  for (int LDescriptor : LTaken) {
    close(LDescriptor);
  }
  setrlimit(RLIMIT_NOFILE, &LLimit);
  const std::string LStopFailure = LServer.Stop();
  return LFailure.empty() ? LStopFailure : LFailure;
}

TEST(IdCustomTCPServerResources, AConnectionThatGetsNoThreadIsRefusedAndTheListenerGoesOn) {
  ExpectNoFailureInChild(RefuseAConnectionWithoutAThread);
}

TEST(IdCustomTCPServerResources, TheListenerPausesWhileNoDescriptorIsLeft) {
  ExpectNoFailureInChild(PauseWhileNoDescriptorIsLeft);
}

}  // namespace
