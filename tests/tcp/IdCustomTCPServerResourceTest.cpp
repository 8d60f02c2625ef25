// Many connections, one after another and many at once: afterwards the process has the
// threads and descriptors it had before, and the server holds no context or yarn. And the
// listener when the system has no thread or no descriptor left for a connection.
#include "tcp/IdCustomTCPServer.h"

#include "io/IdIOHandler.h"
#include "tcp/IdSchedulerOfThreadDefault.h"
#include "LoopbackClient.h"

#include <gtest/gtest.h>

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

using loopback::TClient;
using loopback::WaitUntil;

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
  }

  TIdCustomTCPServer& Server() { return FServer; }
  std::uint16_t Port() { return FServer.Bindings().Items(0)->Port(); }
  // Once the listener holds the (unstarted) thread for its next connection, it waits for
  // that connection.
  bool ListenerWaits() {
    return WaitUntil([&] { return FServer.Scheduler()->ActiveYarns().Count() == 1; });
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> LGuard(FLock);
    return FReports;
  }
  bool Echoes(const std::string& ALine) {
    TClient LClient("127.0.0.1", Port());
    return LClient.Send(ALine + "\r\n") && LClient.ReadLine() == ALine;
  }
  // Empty, or what the stop raised.
  std::string Stop() {
    try {
      FServer.SetActive(false);
    } catch (const std::exception& E) {
      return std::string("the stop raised: ") + E.what();
    }
    return "";
  }

private:
  std::mutex FLock;
  std::vector<std::string> FReports;
  TIdCustomTCPServer FServer;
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
    TClient LRefused("127.0.0.1", LServer.Port());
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
  if (!LServer.ListenerWaits()) {
    return "the listener did not start";
  }
  // Every descriptor below the lowered limit taken, but the one the client takes.
  rlimit LLimit{};
  getrlimit(RLIMIT_NOFILE, &LLimit);
  const rlimit LFewDescriptors{static_cast<rlim_t>(loopback::DescriptorCount() + 16), LLimit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &LFewDescriptors);
  std::vector<int> LTaken;
  for (int LDescriptor = dup(0); LDescriptor >= 0 && LTaken.size() < 4096; LDescriptor = dup(0)) {
    LTaken.push_back(LDescriptor);
  }
  close(LTaken.back());
  LTaken.pop_back();
  std::string LFailure;
  {
    TClient LClient("127.0.0.1", LServer.Port());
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
      const double LBusy = static_cast<double>(LEnd.tv_sec - LStart.tv_sec) +
                           static_cast<double>(LEnd.tv_nsec - LStart.tv_nsec) / 1e9;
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

TEST(IdCustomTCPServerResources, ThreadsAndDescriptorsAreReleasedAfterThousandsOfConnections) {
  constexpr int SequentialConnections = 2000;
  constexpr int ConcurrentConnections = 200;

  TIdSchedulerOfThreadDefault LScheduler;
  auto LServer = std::make_unique<TIdCustomTCPServer>();
  LServer->SetDefaultPort(0);
  LServer->SetScheduler(&LScheduler);
  LServer->SetOnExecute([](TIdContext* AContext) {
    TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
    LIOHandler->WriteLn(LIOHandler->ReadLn());
  });
  // One round first, so that what the process sets up once for its first threads
  // (a sanitizer's helper thread, for one) is part of the starting point.
  LServer->SetActive(true);
  const std::uint16_t LPort = LServer->Bindings().Items(0)->Port();
  {
    TClient LClient("127.0.0.1", LPort);
    ASSERT_TRUE(LClient.Send("warm-up\r\n"));
    ASSERT_EQ(LClient.ReadLine(), "warm-up");
  }
  LServer->SetActive(false);
  const int LThreadsBefore = loopback::ThreadCount();
  const int LDescriptorsBefore = loopback::DescriptorCount();

  LServer->SetActive(true);
  ASSERT_EQ(LServer->Bindings().Items(0)->Port(), LPort);
  const int LListeners = LServer->Bindings().Count();

  for (int i = 0; i < SequentialConnections; ++i) {
    TClient LClient("127.0.0.1", LPort);
    ASSERT_TRUE(LClient.Send("ping\r\n")) << "connection " << i;
    ASSERT_EQ(LClient.ReadLine(), "ping") << "connection " << i;
  }

  std::vector<std::unique_ptr<TClient>> LClients;
  for (int i = 0; i < ConcurrentConnections; ++i) {
    LClients.push_back(std::make_unique<TClient>("127.0.0.1", LPort));
    ASSERT_TRUE(LClients.back()->Connected()) << "connection " << i;
  }
  for (int i = 0; i < ConcurrentConnections; ++i) {
    const std::string LLine = "client " + std::to_string(i);
    ASSERT_TRUE(LClients[static_cast<std::size_t>(i)]->Send(LLine + "\r\n"));
    ASSERT_EQ(LClients[static_cast<std::size_t>(i)]->ReadLine(), LLine);
  }
  EXPECT_TRUE(WaitUntil([&] { return LServer->Contexts().Count() == ConcurrentConnections; }));
  LClients.clear();

  // Released as soon as the clients are gone, before any stop: what is left is one
  // listener per binding and, per listener, one thread made in advance and not started,
  // besides the threads whose connection ended cleanly and that wait for the next one.
  EXPECT_TRUE(WaitUntil([&] { return LServer->Contexts().IsEmpty(); }));
  EXPECT_TRUE(WaitUntil([&] { return LScheduler.ActiveYarns().Count() == LListeners; }));
  const auto LWorkingThreads = [&] {
    return loopback::ThreadCount() - static_cast<int>(LScheduler.ParkedThreadCount());
  };
  EXPECT_TRUE(WaitUntil([&] { return LWorkingThreads() == LThreadsBefore + LListeners; }))
      << LWorkingThreads() << " threads besides the waiting ones";

  LServer->SetActive(false);
  EXPECT_TRUE(LServer->Contexts().IsEmpty());
  EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty());
  EXPECT_TRUE(WaitUntil([&] { return loopback::ThreadCount() == LThreadsBefore; }))
      << loopback::ThreadCount() << " threads, " << LThreadsBefore << " before";
  EXPECT_EQ(loopback::DescriptorCount(), LDescriptorsBefore);
}

}  // namespace
