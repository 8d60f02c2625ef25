// SPDX-License-Identifier: Apache-2.0
// The bounds of kept connections and of the server's connections, over real loopback
// sockets: the wait between requests, the requests of one connection, the whole time of a
// body, the budget of connections (idle ones give way to a new one; with none idle, the new
// one is refused at once), and Nagle's algorithm off on the connections that ask for it.
#include "HTTPTestServer.h"
#include "support/Wait.h"

#include "io/IdSocketHandle.h"
#include "io/IdStack.h"
#include "tcp/IdContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using httptest::TTestHTTPServer;
using support::TRawClient;
using support::WaitUntil;
using TClock = std::chrono::steady_clock;

const std::string Get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string GetAndClose = "GET / HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";

bool KeepsAlive(const std::optional<std::string>& AResponse) {
  return AResponse && AResponse->rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
         AResponse->find("\r\nConnection: keep-alive\r\n") != std::string::npos;
}

class ConnectionBoundsTest : public ::testing::Test {
protected:
  void SetUp() override {
    FServer->SetKeepAlive(true);
    FServer->SetOnCommandGet(
        [](TIdContext*, TIdHTTPRequestInfo*, TIdHTTPResponseInfo* AResponse) { AResponse->SetContentText(u"ok"); });
    FServer->SetOnException([this](TIdContext*, const std::exception&) { ++FReported; });
  }

  TTestHTTPServer FServer;
  std::atomic<int> FReported{0};
};

// Between requests a kept connection waits KeepAliveTimeout, then closes without a word; a
// new connection has its HeaderTimeout for its first request however short the other is.
TEST_F(ConnectionBoundsTest, AKeptConnectionIsClosedWhenItWaitsTooLong) {
  FServer->SetKeepAliveTimeout(200);
  FServer->SetHeaderTimeout(5000);
  FServer.Start();
  TRawClient LClient(FServer.Port());
  ASSERT_TRUE(LClient.Send(Get));
  EXPECT_TRUE(KeepsAlive(LClient.ReadResponse()));
  const auto LAnswered = TClock::now();
  EXPECT_TRUE(LClient.ClosedWithoutMore());
  EXPECT_LT(TClock::now() - LAnswered, std::chrono::seconds(3));

  TRawClient LSlow(FServer.Port());
  // The client's own pause before its first request, longer than the kept connections' wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(LSlow.Send(GetAndClose));
  EXPECT_EQ(support::TReply{LSlow.ReadAll().value_or("")}.Status(), 200);
  EXPECT_EQ(FReported.load(), 0);
}

TEST_F(ConnectionBoundsTest, AConnectionCarriesAtMostItsRequests) {
  FServer->SetMaximumKeepAliveRequests(3);
  FServer.Start();
  TRawClient LClient(FServer.Port());
  for (int I = 1; I <= 2; ++I) {
    ASSERT_TRUE(LClient.Send(Get));
    EXPECT_TRUE(KeepsAlive(LClient.ReadResponse())) << "request " << I;
  }
  ASSERT_TRUE(LClient.Send(Get));
  const auto LLast = LClient.ReadResponse();
  ASSERT_TRUE(LLast.has_value());
  EXPECT_NE(LLast->find("\r\nConnection: close\r\n"), std::string::npos) << *LLast;
  EXPECT_TRUE(LClient.ClosedWithoutMore());
}

// A body that trickles in, each byte well within ReadTimeout, is answered 408 once
// BodyTimeout has passed since its header block, with a length and chunked alike.
TEST_F(ConnectionBoundsTest, ABodyMustArriveWithinItsTotalTime) {
  FServer->SetReadTimeout(5000);
  FServer->SetBodyTimeout(500);
  FServer.Start();
  for (const std::string& LHead :
       {std::string("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n"),
        std::string("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n")}) {
    TRawClient LClient(FServer.Port());
    ASSERT_TRUE(LClient.Send(LHead));
    const auto LStart = TClock::now();
    std::optional<std::string> LStatusLine;
    // Bounded: at most 60 bytes, 100 ms apart, well past the body's time.
    for (int I = 0; I < 60 && !LStatusLine; ++I) {
      if (!LClient.Send("b")) break;
      LStatusLine = LClient.ReadLine(100);
    }
    if (!LStatusLine) LStatusLine = LClient.ReadLine();
    EXPECT_EQ(LStatusLine, "HTTP/1.1 408 Request Timeout") << LHead;
    EXPECT_TRUE(LClient.WaitClosed()) << LHead;
    EXPECT_LT(TClock::now() - LStart, std::chrono::seconds(3)) << LHead;
  }
  EXPECT_EQ(FReported.load(), 0);
}

// At MaxConnections the connection that has waited longest for a request (one that never
// sent a byte, then one kept between requests) is closed for the new one, which is answered.
TEST_F(ConnectionBoundsTest, AtTheBudgetIdleConnectionsGiveWayToANewOne) {
  FServer->SetMaxConnections(3);
  FServer.Start();
  TRawClient LSilent(FServer.Port());
  ASSERT_TRUE(WaitUntil([&] { return FServer->IdleConnectionCount() == 1; }));
  TRawClient LKept(FServer.Port());
  ASSERT_TRUE(LKept.Send(Get));
  ASSERT_TRUE(KeepsAlive(LKept.ReadResponse()));
  // The answer leaves before its connection waits again.
  ASSERT_TRUE(WaitUntil([&] { return FServer->IdleConnectionCount() == 2; }));
  TRawClient LLaterSilent(FServer.Port());
  ASSERT_TRUE(WaitUntil([&] { return FServer->IdleConnectionCount() == 3; }));

  TRawClient LNew(FServer.Port());
  ASSERT_TRUE(LNew.Send(GetAndClose));
  EXPECT_EQ(support::TReply{LNew.ReadAll().value_or("")}.Status(), 200);
  EXPECT_TRUE(LSilent.ClosedWithoutMore());

  ASSERT_TRUE(WaitUntil([&] { return FServer->Contexts().Count() == 2; }));
  TRawClient LFiller(FServer.Port());
  ASSERT_TRUE(WaitUntil([&] { return FServer->Contexts().Count() == 3 && FServer->IdleConnectionCount() == 3; }));
  TRawClient LNext(FServer.Port());
  ASSERT_TRUE(LNext.Send(GetAndClose));
  EXPECT_EQ(support::TReply{LNext.ReadAll().value_or("")}.Status(), 200);
  EXPECT_TRUE(LKept.ClosedWithoutMore());

  // The one left still gets its answer.
  ASSERT_TRUE(LLaterSilent.Send(GetAndClose));
  EXPECT_EQ(support::TReply{LLaterSilent.ReadAll().value_or("")}.Status(), 200);
  EXPECT_EQ(FReported.load(), 0);
}

// With every connection at work, a new one is closed at once, without a byte: it is never
// held waiting without a bound. Once one is done, the next is served again.
TEST_F(ConnectionBoundsTest, AtTheBudgetWithNoneIdleANewConnectionIsRefused) {
  std::mutex LLock;
  std::condition_variable LReleased;
  bool LRelease = false;
  std::atomic<int> LHeld{0};
  FServer->SetMaxConnections(2);
  FServer->SetOnCommandGet([&](TIdContext*, TIdHTTPRequestInfo* ARequest, TIdHTTPResponseInfo* AResponse) {
    if (ARequest->Document() == u"/hold") {
      ++LHeld;
      std::unique_lock LGuard(LLock);
      LReleased.wait_for(LGuard, support::DefaultWait, [&] { return LRelease; });
    }
    AResponse->SetContentText(u"ok");
  });
  FServer.Start();
  TRawClient LFirst(FServer.Port());
  TRawClient LSecond(FServer.Port());
  ASSERT_TRUE(LFirst.Send("GET /hold HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(LSecond.Send("GET /hold HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return LHeld.load() == 2; }));

  TRawClient LRefused(FServer.Port());
  EXPECT_TRUE(LRefused.ClosedWithoutMore());

  {
    const std::lock_guard LGuard(LLock);
    LRelease = true;
  }
  LReleased.notify_all();
  EXPECT_EQ(support::TReply{LFirst.ReadAll().value_or("")}.Status(), 200);
  EXPECT_EQ(support::TReply{LSecond.ReadAll().value_or("")}.Status(), 200);
  ASSERT_TRUE(WaitUntil([&] { return FServer->Contexts().Count() == 0; }));
  TRawClient LLater(FServer.Port());
  ASSERT_TRUE(LLater.Send(GetAndClose));
  EXPECT_EQ(support::TReply{LLater.ReadAll().value_or("")}.Status(), 200);
}

// The server's UseNagle reaches every accepted connection.
TEST_F(ConnectionBoundsTest, NaglesAlgorithmIsOffOnConnectionsWhenTheServerSaysSo) {
  std::atomic<int> LNoDelay{-1};
  FServer->SetOnConnect([&](TIdContext* AContext) {
    LNoDelay = AContext->Binding()->GetSockOpt(Id_IPPROTO_TCP, Id_TCP_NODELAY) != 0 ? 1 : 0;
  });
  for (const bool LUseNagle : {true, false}) {
    FServer->SetUseNagle(LUseNagle);
    FServer.Start();
    LNoDelay = -1;
    TRawClient LClient(FServer.Port());
    ASSERT_TRUE(LClient.Send(GetAndClose));
    EXPECT_EQ(support::TReply{LClient.ReadAll().value_or("")}.Status(), 200);
    EXPECT_EQ(LNoDelay.load(), LUseNagle ? 0 : 1) << "UseNagle " << LUseNagle;
    support::StopWithin(FServer.Server());
  }
}

}  // namespace
