// SPDX-License-Identifier: Apache-2.0
// Threads whose connection ended wait in accept beside the listener and serve what they
// accept themselves: a stop ends those waits, the connection and thread limits hold with
// them, and a failing handler is still reported and its connection closed.
#include "tcp/IdCustomTCPServer.h"

#include "io/IdException.h"
#include "io/IdIOHandler.h"
#include "tcp/IdSchedulerOfThreadDefault.h"
#include "tcp/IdThreadException.h"
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::TRawClient;
using support::WaitUntil;

// Answers one line with the same line and closes, or fails on "fail".
void EchoOnceOrFail(TIdContext* AContext) {
  TIdIOHandler* LIOHandler = AContext->Connection()->IOHandler();
  const String LLine = LIOHandler->ReadLn();
  if (LLine == u"fail") {
    throw EIdException(u"the handler failed");
  }
  LIOHandler->WriteLn(LLine);
  AContext->Connection()->Disconnect();
}

bool Echoes(TRawClient& AClient, const std::string& ALine) {
  return AClient.Send(ALine + "\r\n") && AClient.ReadLine() == ALine;
}

// A server on 127.0.0.1 that notes which thread made each context (the one that accepted
// its connection) and which thread served it, and keeps every report.
class IdCustomTCPServerAcceptTest : public ::testing::Test {
protected:
  void SetUp() override {
    FServer.Bindings().Add()->SetIP(u"127.0.0.1");
    FServer.SetScheduler(&FScheduler);
    FServer.SetOnExecute(EchoOnceOrFail);
    FServer.SetOnContextCreated([this](TIdContext* AContext) {
      std::lock_guard LGuard(FLock);
      FAcceptedOn[AContext] = std::this_thread::get_id();
    });
    FServer.SetOnConnect([this](TIdContext* AContext) {
      std::lock_guard LGuard(FLock);
      FServedWhereAccepted += FAcceptedOn[AContext] == std::this_thread::get_id() ? 1 : 0;
      FAcceptedOn.erase(AContext);
    });
    // A listener that finds no thread tries again at once: its reports are told apart only.
    FServer.SetOnListenException([this](TIdListenerThread*, const std::exception& E) {
      std::lock_guard LGuard(FLock);
      FListenReports.insert(E.what());
    });
    FServer.SetOnException([this](TIdContext*, const std::exception& E) {
      std::lock_guard LGuard(FLock);
      FReports.push_back(E.what());
    });
  }
  void TearDown() override { FServer.SetActive(false); }

  std::uint16_t Port() { return FServer.Bindings().Items(0)->Port(); }
  int ServedWhereAccepted() {
    std::lock_guard LGuard(FLock);
    return FServedWhereAccepted;
  }
  // One echo after another until a connection was served on the thread that accepted it,
  // so that threads wait in accept besides the listener.
  bool ServeUntilAThreadWaitsInAccept() {
    for (int i = 0; i < 50 && ServedWhereAccepted() == 0; ++i) {
      TRawClient LClient(Port());
      if (!Echoes(LClient, "warm-up") || !LClient.WaitClosed()) {
        return false;
      }
    }
    // The last warm-up context may still be in Contexts after its client saw the close.
    return ServedWhereAccepted() > 0 && WaitUntil([&] { return FServer.Contexts().IsEmpty(); });
  }
  std::vector<std::unique_ptr<TRawClient>> IdleClients(int ACount) {
    std::vector<std::unique_ptr<TRawClient>> LClients;
    for (int i = 0; i < ACount; ++i) {
      LClients.push_back(std::make_unique<TRawClient>(Port()));
    }
    return LClients;
  }
  std::set<std::string> ListenReports() {
    std::lock_guard LGuard(FLock);
    return FListenReports;
  }
  std::vector<std::string> Reports() {
    std::lock_guard LGuard(FLock);
    return FReports;
  }

  TIdSchedulerOfThreadDefault FScheduler;
  // Declared after the scheduler: stopped and gone before it.
  TIdServer<TIdCustomTCPServer> FServer;

private:
  std::mutex FLock;
  std::map<TIdContext*, std::thread::id> FAcceptedOn;
  int FServedWhereAccepted = 0;
  std::set<std::string> FListenReports;
  std::vector<std::string> FReports;
};

TEST_F(IdCustomTCPServerAcceptTest, ConnectionsAreServedOnTheThreadsThatAcceptedThem) {
  FServer.SetActive(true);
  constexpr int Connections = 30;
  for (int i = 0; i < Connections; ++i) {
    TRawClient LClient(Port());
    ASSERT_TRUE(Echoes(LClient, "line " + std::to_string(i)));
    ASSERT_TRUE(LClient.WaitClosed());
  }
  ASSERT_TRUE(WaitUntil([&] { return FServer.Contexts().IsEmpty(); }));
  // The first goes through the listener; after it, threads whose connection ended accept too.
  EXPECT_GT(ServedWhereAccepted(), 0);
  // Idle again: the listener's one yarn for its next connection, and no thread in accept
  // holds a yarn.
  EXPECT_TRUE(WaitUntil([&] { return FScheduler.ActiveYarns().Count() == 1; }));
  EXPECT_GE(FScheduler.ParkedThreadCount(), 1u);
  EXPECT_LE(FScheduler.ParkedThreadCount(), IdParkedThreadsMax);
  EXPECT_TRUE(ListenReports().empty());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(IdCustomTCPServerAcceptTest, StoppingEndsTheWaitsInAcceptAndEveryConnection) {
  // A first round, so that what the process sets up once for its first threads is part of
  // the starting point.
  FServer.SetActive(true);
  ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
  FServer.SetActive(false);
  const int LThreadsBefore = support::ThreadCount();
  const int LDescriptorsBefore = support::DescriptorCount();
  for (int LRound = 0; LRound < 3; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound));
    FServer.SetActive(true);
    const std::uint16_t LPort = Port();
    ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
    std::vector<std::unique_ptr<TRawClient>> LIdle = IdleClients(LRound);
    ASSERT_TRUE(WaitUntil([&] { return FServer.Contexts().Count() == LRound; }));

    auto LStop = std::async(std::launch::async, [&] { FServer.SetActive(false); });
    ASSERT_EQ(LStop.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop did not return";
    LStop.get();
    for (const std::unique_ptr<TRawClient>& LClient : LIdle) {
      EXPECT_TRUE(LClient->WaitClosed());
    }
    LIdle.clear();
    EXPECT_FALSE(TRawClient(LPort).Connected()) << "the port still accepts";
    EXPECT_TRUE(FScheduler.ActiveYarns().IsEmpty());
    EXPECT_EQ(FScheduler.ParkedThreadCount(), 0u);
    // At most: a runtime thread that was there before may have ended meanwhile.
    EXPECT_TRUE(WaitUntil([&] { return support::ThreadCount() <= LThreadsBefore; }))
        << support::ThreadCount() << " threads, " << LThreadsBefore << " before";
    EXPECT_EQ(support::DescriptorCount(), LDescriptorsBefore);
  }
  EXPECT_TRUE(ListenReports().empty());
}

TEST_F(IdCustomTCPServerAcceptTest, StoppingUnderLoadReturnsAndLeavesNoThread) {
  constexpr int Clients = 4;
  constexpr int MaxRounds = 2000;
  FServer.SetActive(true);
  ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
  FServer.SetActive(false);
  const int LThreadsBefore = support::ThreadCount();
  FServer.SetActive(true);
  const std::uint16_t LPort = Port();
  std::atomic<bool> LDone{false};
  std::atomic<int> LExchanges{0};
  std::vector<std::thread> LLoad;
  for (int i = 0; i < Clients; ++i) {
    LLoad.emplace_back([&] {
      const auto LDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (int LRound = 0; LRound < MaxRounds && !LDone && std::chrono::steady_clock::now() < LDeadline; ++LRound) {
        TRawClient LClient(LPort, {.WaitMs = 2000});
        // Once the stop has begun, an exchange may end early; it must not hang.
        if (LClient.Connected() && Echoes(LClient, "load")) {
          ++LExchanges;
        }
      }
    });
  }
  EXPECT_TRUE(WaitUntil([&] { return LExchanges >= 200; }));
  EXPECT_GT(ServedWhereAccepted(), 0);

  auto LStop = std::async(std::launch::async, [&] { FServer.SetActive(false); });
  const bool LStopped = LStop.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  LDone = true;
  for (std::thread& LThread : LLoad) {
    support::JoinWithin(LThread, std::chrono::seconds(30));
  }
  ASSERT_TRUE(LStopped) << "the stop under load did not return";
  LStop.get();
  EXPECT_TRUE(FServer.Contexts().IsEmpty());
  EXPECT_TRUE(WaitUntil([&] { return support::ThreadCount() <= LThreadsBefore; }))
      << support::ThreadCount() << " threads, " << LThreadsBefore << " before";
  EXPECT_TRUE(ListenReports().empty());
}

TEST_F(IdCustomTCPServerAcceptTest, MaxConnectionsRefusesOnEveryThreadThatAccepts) {
  FServer.SetMaxConnections(2);
  FServer.SetActive(true);
  ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
  std::vector<std::unique_ptr<TRawClient>> LServed = IdleClients(2);
  ASSERT_TRUE(WaitUntil([&] { return FServer.Contexts().Count() == 2; }));
  // More than there are threads waiting in accept: every one of them refuses.
  for (int i = 0; i < IdAcceptingThreadsMax + 2; ++i) {
    TRawClient LRefused(Port());
    EXPECT_TRUE(LRefused.WaitClosed()) << "extra client " << i;
  }
  EXPECT_EQ(FServer.Contexts().Count(), 2);

  LServed.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return FServer.Contexts().Count() == 1; }));
  TRawClient LNext(Port());
  EXPECT_TRUE(Echoes(LNext, "a place came free"));
  EXPECT_TRUE(Echoes(*LServed.front(), "still served"));
  EXPECT_TRUE(ListenReports().empty());
}

TEST_F(IdCustomTCPServerAcceptTest, MaxThreadsCountsTheThreadsWaitingInAccept) {
  constexpr int MaxThreads = 3;
  FScheduler.SetMaxThreads(MaxThreads);
  // A first round, so that what the process sets up once for its first threads is part of
  // the starting point.
  FServer.SetActive(true);
  ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
  FServer.SetActive(false);
  const int LThreadsBefore = support::ThreadCount();
  FServer.SetActive(true);
  ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
  // The listener, and a limit of N lets N + 1 threads serve or wait.
  const auto LThreadsWithinLimit = [&] { return support::ThreadCount() - LThreadsBefore <= 1 + MaxThreads + 1; };
  EXPECT_TRUE(LThreadsWithinLimit()) << support::ThreadCount() - LThreadsBefore << " threads";

  // More idle clients than the limit lets threads serve: the others wait in the queue.
  std::vector<std::unique_ptr<TRawClient>> LClients = IdleClients(MaxThreads + 3);
  ASSERT_TRUE(WaitUntil([&] { return FServer.Contexts().Count() == MaxThreads + 1; }));
  ASSERT_TRUE(WaitUntil([&] { return !ListenReports().empty(); }));
  EXPECT_EQ(FServer.Contexts().Count(), MaxThreads + 1);
  EXPECT_TRUE(LThreadsWithinLimit()) << support::ThreadCount() - LThreadsBefore << " threads";
  EXPECT_LE(FScheduler.ActiveYarns().Count(), MaxThreads + 1);
  EXPECT_EQ(ListenReports(), std::set<std::string>{EIdSchedulerMaxThreadsExceeded().what()});

  // Served ones that leave make room for those that waited.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Echoes(*LClients[static_cast<std::size_t>(i)], "served"));
  }
  for (std::size_t i = LClients.size() - 2; i < LClients.size(); ++i) {
    EXPECT_TRUE(Echoes(*LClients[i], "served once a thread came free")) << "client " << i;
  }
  EXPECT_TRUE(LThreadsWithinLimit()) << support::ThreadCount() - LThreadsBefore << " threads";
}

TEST_F(IdCustomTCPServerAcceptTest, AFailingHandlerIsReportedAndItsConnectionClosed) {
  std::atomic<int> LDisconnects{0};
  FServer.SetOnDisconnect([&](TIdContext*) { ++LDisconnects; });
  FServer.SetActive(true);
  ASSERT_TRUE(ServeUntilAThreadWaitsInAccept());
  // A context leaves Contexts after its OnDisconnect.
  ASSERT_TRUE(WaitUntil([&] { return FServer.Contexts().IsEmpty(); }));
  const int LWarmUps = LDisconnects;
  constexpr int Rounds = 6;
  for (int LRound = 0; LRound < Rounds; ++LRound) {
    SCOPED_TRACE("round " + std::to_string(LRound));
    TRawClient LFailing(Port());
    ASSERT_TRUE(LFailing.Send("fail\r\n"));
    EXPECT_TRUE(LFailing.WaitClosed());
    EXPECT_TRUE(WaitUntil([&] {
      const std::vector<std::string> LReports = Reports();
      return std::count(LReports.begin(), LReports.end(), "the handler failed") == LRound + 1;
    }));
    TRawClient LNext(Port());
    EXPECT_TRUE(Echoes(LNext, "served after a failure"));
  }
  EXPECT_TRUE(WaitUntil([&] { return LDisconnects == LWarmUps + 2 * Rounds; })) << LDisconnects << " disconnections";
  EXPECT_TRUE(WaitUntil([&] { return FServer.Contexts().IsEmpty(); }));
  EXPECT_TRUE(ListenReports().empty());
}

}  // namespace
