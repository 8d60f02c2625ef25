// SPDX-License-Identifier: Apache-2.0
// Many connections, one after another and many at once: afterwards the process has the
// threads and descriptors it had before, and the server holds no context or yarn.
#include "tcp/IdCustomTCPServer.h"

#include "io/IdIOHandler.h"
#include "tcp/IdSchedulerOfThreadDefault.h"
#include "tcp/IdThreadSafe.h"
#include "tcp/IdYarn.h"
#include "support/ProcessCounts.h"
#include "support/RawClient.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using support::TRawClient;
using support::WaitUntil;

TEST(IdCustomTCPServerResources, ThreadsAndDescriptorsAreReleasedAfterThousandsOfConnections) {
  constexpr int SequentialConnections = 2000;
  constexpr int ConcurrentConnections = 200;

  TIdSchedulerOfThreadDefault LScheduler;
  auto LServer = std::make_unique<TIdServer<TIdCustomTCPServer>>();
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
    TRawClient LClient(LPort);
    ASSERT_TRUE(LClient.Send("warm-up\r\n"));
    ASSERT_EQ(LClient.ReadLine(), "warm-up");
  }
  support::StopWithin(*LServer);
  const int LThreadsBefore = support::ThreadCount();
  const int LDescriptorsBefore = support::DescriptorCount();

  LServer->SetActive(true);
  ASSERT_EQ(LServer->Bindings().Items(0)->Port(), LPort);
  const int LListeners = LServer->Bindings().Count();

  for (int i = 0; i < SequentialConnections; ++i) {
    TRawClient LClient(LPort);
    ASSERT_TRUE(LClient.Send("ping\r\n")) << "connection " << i;
    ASSERT_EQ(LClient.ReadLine(), "ping") << "connection " << i;
  }

  std::vector<std::unique_ptr<TRawClient>> LClients;
  for (int i = 0; i < ConcurrentConnections; ++i) {
    LClients.push_back(std::make_unique<TRawClient>(LPort));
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
  // A thread made in advance may be one that waited for a next connection (already running)
  // rather than a new one (not yet started); only the running ones are in the thread count.
  const auto LRunningAdvanceThreads = [&] {
    TIdThreadSafeLock LLock(LScheduler.ActiveYarns());
    int LRunning = 0;
    for (TIdYarn* LYarn : LScheduler.ActiveYarns().LockedItems()) {
      const TIdThreadWithTask* LThread = static_cast<TIdYarnOfThread*>(LYarn)->Thread();
      LRunning += LThread != nullptr && !LThread->Suspended() ? 1 : 0;
    }
    return LRunning;
  };
  const auto LWorkingThreads = [&] {
    return support::ThreadCount() - static_cast<int>(LScheduler.ParkedThreadCount()) - LRunningAdvanceThreads();
  };
  // Upper bounds: a thread of the runtime that was there before may end meanwhile (wine's do),
  // while every thread the server made and did not release counts above them.
  EXPECT_TRUE(WaitUntil([&] { return LWorkingThreads() <= LThreadsBefore + LListeners; }))
      << LWorkingThreads() << " threads besides the waiting ones";

  support::StopWithin(*LServer);
  EXPECT_TRUE(LServer->Contexts().IsEmpty());
  EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty());
  EXPECT_TRUE(WaitUntil([&] { return support::ThreadCount() <= LThreadsBefore; }))
      << support::ThreadCount() << " threads, " << LThreadsBefore << " before";
  EXPECT_EQ(support::DescriptorCount(), LDescriptorsBefore);
}

}  // namespace
