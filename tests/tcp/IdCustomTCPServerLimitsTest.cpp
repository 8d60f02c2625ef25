// SPDX-License-Identifier: Apache-2.0
// The TCP server at its limits: the thread limit of an idle server, the connection limit under
// a burst, listening stopped and started again under an open connection, stops racing
// connections that keep arriving, and the threads a stop leaves behind (none).
#include "tcp/IdCustomTCPServer.h"

#include "tcp/IdSchedulerOfThreadDefault.h"
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/Wait.h"
#include "EchoKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using support::TRawClient;
using support::WaitUntil;

using tcptest::Echoes;
using tcptest::EchoLine;
using tcptest::EchoLineUntilBye;

class IdCustomTCPServerLimitsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FServer->SetName(u"LimitsServer");
    FServer->SetDefaultPort(0);
    FServer->SetOnExecute(EchoLine);
  }

  void TearDown() override { support::StopWithin(*FServer); }

  std::uint16_t Port() { return FServer->Bindings().Items(0)->Port(); }

  // A scheduler of the test's own outlives the server, which stops in TearDown; so does what
  // the server's events count.
  TIdSchedulerOfThreadDefault FScheduler;
  std::atomic<int> FListenReports{0};
  std::unique_ptr<TIdCustomTCPServer> FServer = std::make_unique<TIdServer<TIdCustomTCPServer>>();
};

TEST_F(IdCustomTCPServerLimitsTest, AnIdleServerAtItsThreadLimitReportsNothing) {
  // One binding: its listener's yarn and two connections fill the limit. The server ends each
  // connection itself, so the threads that served them are free for the next ones.
  FServer->Bindings().Add()->SetIP(u"127.0.0.1");
  FServer->SetOnExecute(EchoLineUntilBye);
  FScheduler.SetMaxThreads(2);
  FServer->SetScheduler(&FScheduler);
  FServer->SetOnListenException([this](TIdListenerThread*, const std::exception&) { ++FListenReports; });
  FServer->SetActive(true);
  {
    std::vector<std::unique_ptr<TRawClient>> LBurst;
    for (int i = 0; i < 3; ++i) {
      LBurst.push_back(std::make_unique<TRawClient>(Port()));
      ASSERT_TRUE(Echoes(*LBurst.back(), "burst " + std::to_string(i)));
    }
    for (auto& LClient : LBurst) {
      ASSERT_TRUE(Echoes(*LClient, "bye"));
      EXPECT_TRUE(LClient->WaitClosed());
    }
  }
  // Back to the listener's yarn alone.
  ASSERT_TRUE(WaitUntil([&] { return FServer->Contexts().IsEmpty() && FScheduler.ActiveYarns().Count() == 1; }));

  // Idle from here: a listener that fails to take a thread again and again would report it
  // thousands of times a second.
  FListenReports = 0;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(FListenReports, 0);
  TRawClient LLater(Port());
  EXPECT_TRUE(Echoes(LLater, "still served"));
}

TEST_F(IdCustomTCPServerLimitsTest, ConnectionLimitHoldsUnderABurst) {
  FServer->SetMaxConnections(2);
  std::atomic<int> LConnected{0};
  std::atomic<int> LMostConnected{0};
  FServer->SetOnConnect([&](TIdContext*) {
    const int LNow = ++LConnected;
    int LMost = LMostConnected.load();
    while (LNow > LMost && !LMostConnected.compare_exchange_weak(LMost, LNow)) {
    }
  });
  FServer->SetOnDisconnect([&](TIdContext*) { --LConnected; });
  FServer->SetActive(true);

  for (int LRound = 0; LRound < 3; ++LRound) {
    SCOPED_TRACE("burst " + std::to_string(LRound));
    std::vector<std::unique_ptr<TRawClient>> LBurst;
    for (int i = 0; i < 20; ++i) {
      LBurst.push_back(std::make_unique<TRawClient>(Port()));
    }
    int LServed = 0;
    for (auto& LClient : LBurst) {
      if (Echoes(*LClient, "who is served?")) {
        ++LServed;
      } else {
        EXPECT_TRUE(LClient->WaitClosed());
      }
    }
    EXPECT_EQ(LServed, 2);
    EXPECT_LE(LMostConnected.load(), 2);
    LBurst.clear();
    ASSERT_TRUE(WaitUntil([&] { return LConnected == 0; }));
  }
}

TEST_F(IdCustomTCPServerLimitsTest, ListeningStopsAndStartsAgainUnderAnOpenConnection) {
  // The server ends the open connection itself after the restart: its thread then goes on to
  // serve others, and nothing of the listeners that the stop freed may be left to it.
  FServer->SetOnExecute(EchoLineUntilBye);
  FServer->SetActive(true);
  TRawClient LOpen(Port());
  ASSERT_TRUE(Echoes(LOpen, "before"));

  FServer->StopListening();
  FServer->StartListening();
  EXPECT_TRUE(Echoes(LOpen, "between"));
  EXPECT_TRUE(Echoes(LOpen, "bye"));
  EXPECT_TRUE(LOpen.WaitClosed());
  ASSERT_TRUE(WaitUntil([&] { return FServer->Contexts().IsEmpty(); }));

  TRawClient LNext(Port());
  EXPECT_TRUE(Echoes(LNext, "after"));
}

TEST_F(IdCustomTCPServerLimitsTest, StopsAndStartsWhileClientsKeepConnecting) {
  FServer->Bindings().Add()->SetIP(u"127.0.0.1");
  std::atomic<std::uint16_t> LPort{0};
  std::atomic<bool> LDone{false};
  std::atomic<int> LConnects{0};
  // Bounded in count and time like every load here: at most 50,000 connects a client, for as
  // long as the rounds last. A connect that meets a listening socket as it closes may wait for
  // the system's retry: two clients, each giving up after 200 ms.
  auto LConnectAgainAndAgain = [&] {
    for (int i = 0; i < 50000 && !LDone; ++i) {
      while (LPort == 0 && !LDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      TRawClient LClient(LPort, {.WaitMs = 200});
      LConnects += LClient.Connected() ? 1 : 0;
    }
  };
  std::thread LClient1(LConnectAgainAndAgain);
  std::thread LClient2(LConnectAgainAndAgain);
  constexpr int Rounds = 1000;
  int LRound = 0;
  for (; LRound < Rounds && !HasFailure(); ++LRound) {
    FServer->Bindings().Items(0)->SetPort(0);
    FServer->SetActive(true);
    const int LBefore = LConnects;
    LPort = Port();
    // The stop comes once a client got through, while the next ones keep arriving.
    static_cast<void>(WaitUntil([&] { return LConnects > LBefore; }, std::chrono::milliseconds(20)));
    support::StopWithin(*FServer);
  }
  LDone = true;
  support::JoinWithin(LClient1);
  support::JoinWithin(LClient2);
  EXPECT_EQ(LRound, Rounds);
  EXPECT_GT(LConnects.load(), 0);
}

TEST_F(IdCustomTCPServerLimitsTest, NoThreadOutlivesTheStop) {
  const int LThreadsBefore = support::ThreadCount();
  FServer->SetScheduler(&FScheduler);
  FServer->SetActive(true);
  {
    std::vector<std::unique_ptr<TRawClient>> LClients;
    for (int i = 0; i < 5; ++i) {
      LClients.push_back(std::make_unique<TRawClient>(Port()));
      ASSERT_TRUE(Echoes(*LClients.back(), "served"));
    }
  }
  // Threads waiting for a next connection or ending (where a client's close reads as a
  // failure), and one serving a client that stays.
  ASSERT_TRUE(WaitUntil([&] { return FServer->Contexts().IsEmpty(); }));
  TRawClient LStays(Port());
  ASSERT_TRUE(Echoes(LStays, "stays"));

  // Not through another thread: the count below would see that one.
  FServer->SetActive(false);
  // No waiting: the stop has returned, so every thread it started has ended.
  EXPECT_EQ(FScheduler.ThreadCount(), 0u);
  EXPECT_EQ(support::ThreadCount(), LThreadsBefore);
}

}  // namespace
