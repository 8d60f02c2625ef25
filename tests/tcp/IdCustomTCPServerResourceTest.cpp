// Many connections, one after another and many at once: afterwards the process has the
// threads and descriptors it had before, and the server holds no context or yarn.
#include "IdCustomTCPServer.h"

#include "IdIOHandler.h"
#include "IdSchedulerOfThreadDefault.h"
#include "LoopbackClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using loopback::TClient;
using loopback::WaitUntil;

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
  // listener per binding and, per listener, one thread made in advance and not started.
  EXPECT_TRUE(WaitUntil([&] { return LServer->Contexts().IsEmpty(); }));
  EXPECT_TRUE(WaitUntil([&] { return LScheduler.ActiveYarns().Count() == LListeners; }));
  EXPECT_TRUE(WaitUntil([&] { return loopback::ThreadCount() == LThreadsBefore + LListeners; }))
      << loopback::ThreadCount() << " threads";

  LServer->SetActive(false);
  EXPECT_TRUE(LServer->Contexts().IsEmpty());
  EXPECT_TRUE(LScheduler.ActiveYarns().IsEmpty());
  EXPECT_TRUE(WaitUntil([&] { return loopback::ThreadCount() == LThreadsBefore; }))
      << loopback::ThreadCount() << " threads, " << LThreadsBefore << " before";
  EXPECT_EQ(loopback::DescriptorCount(), LDescriptorsBefore);
}

}  // namespace
