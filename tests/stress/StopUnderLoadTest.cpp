// SPDX-License-Identifier: Apache-2.0
// Deactivating the server while hundreds of connections are in the middle of a request or of
// a response: it returns, every client sees its connection end, and no thread or socket of
// the server is left.
#include "support/RawClient.h"
#include "support/TempFolder.h"
#include "TourServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

namespace {

using stress::TTourServer;
using support::TRawClient;
using support::TTempTour;

constexpr auto StopLimit = std::chrono::seconds(60);

TEST(stress, StoppingUnderLoadReturnsAndLeavesNoThreadOrSocket) {
  constexpr int Connections = 200;
  TTempTour LTour;
  TTourServer LServer(LTour.Folder());
  // One full round first, so that what the process sets up once is part of the starting point.
  ASSERT_EQ(support::Exchange(LServer.Port(), "GET / HTTP/1.0\r\n\r\n").Status(), 200);
  LServer.Stop();
  const stress::TProcessCounts LBefore = stress::SettledCounts(LServer);
  LServer.Start();

  // Half are stuck in their request; the other half asked for the panorama and do not read,
  // so their connection threads are blocked sending it.
  std::vector<std::unique_ptr<TRawClient>> LClients;
  for (int i = 0; i < Connections; ++i) {
    LClients.push_back(std::make_unique<TRawClient>(
        LServer.Port(), support::TClientOptions{.ReceiveBuffer = TRawClient::SmallReceiveBuffer}));
    ASSERT_TRUE(LClients.back()->Connected()) << "client " << i;
    ASSERT_TRUE(LClients.back()->Send(i % 2 == 0 ? "GET /tour.js HTTP/1.1\r\nHost: local"
                                                 : "GET /panorama.jpg HTTP/1.0\r\n\r\n"))
        << "client " << i;
  }
  ASSERT_TRUE(support::WaitUntil([&] { return LServer.ConnectionCount() == Connections; }))
      << LServer.ConnectionCount() << " connections of " << Connections;

  auto LStopped = std::async(std::launch::async, [&] { LServer.Stop(); });
  if (LStopped.wait_for(StopLimit) != std::future_status::ready) {
    // The stop hangs: the future could not even be destroyed, so end the run with a message.
    std::fprintf(stderr, "Deactivating the server with %d active connections did not return.\n", Connections);
    std::abort();
  }
  EXPECT_EQ(LServer.ConnectionCount(), 0);
  // Only the clients' own sockets are still open.
  stress::ExpectBackTo(LServer, {LBefore.Threads, LBefore.Descriptors + Connections});

  for (std::size_t i = 0; i < LClients.size(); ++i) {
    EXPECT_TRUE(LClients[i]->ReadUntilClose(support::DefaultWaitMs, 0).ServerClosed()) << "client " << i;
  }
  LClients.clear();
  EXPECT_EQ(support::DescriptorCount(), LBefore.Descriptors);
}

}  // namespace
