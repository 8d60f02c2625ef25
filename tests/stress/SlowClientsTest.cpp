// SPDX-License-Identifier: Apache-2.0
// Clients that stall half-way through their request line hold a connection each (until the
// header time-out of a minute), but never keep anyone else from being served.
#include "support/RawClient.h"
#include "support/TempFolder.h"
#include "TourServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using stress::TTourServer;
using support::TRawClient;
using support::TReply;
using support::TTempTour;

TEST(stress, SlowAndIdleClientsDoNotStopOthersBeingServed) {
  const int LStalled = stress::StressSize(200, 500);
  TTempTour LTour;
  TTourServer LServer(LTour.Folder());
  ASSERT_EQ(support::Exchange(LServer.Port(), "GET / HTTP/1.0\r\n\r\n").Status(), 200);
  const stress::TProcessCounts LBefore = stress::SettledCounts(LServer);

  std::vector<std::unique_ptr<TRawClient>> LClients;
  for (int i = 0; i < LStalled; ++i) {
    LClients.push_back(std::make_unique<TRawClient>(LServer.Port()));
    ASSERT_TRUE(LClients.back()->Connected()) << "stalled client " << i;
    // Half of them say nothing at all, the other half stop inside the request line.
    if (i % 2 == 1) {
      ASSERT_TRUE(LClients.back()->Send("GET /index.ht")) << "stalled client " << i;
    }
  }
  ASSERT_TRUE(support::WaitUntil([&] { return LServer.ConnectionCount() == LStalled; }))
      << LServer.ConnectionCount() << " connections held of " << LStalled;

  struct TCase {
    const char* Request;
    int Status;
    std::size_t BodySize;
  };
  const TCase LCases[] = {
      {"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, LTour.SizeOf("index.html")},
      {"GET /img/tile.jpg HTTP/1.0\r\n\r\n", 200, TTempTour::TileSize},
      {"HEAD / HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, 0},  // announced, not sent
  };
  for (const TCase& LCase : LCases) {
    const TReply LReply = support::Exchange(LServer.Port(), LCase.Request);
    EXPECT_TRUE(LReply.ServerClosed()) << LCase.Request;
    EXPECT_EQ(LReply.Status(), LCase.Status) << LCase.Request;
    EXPECT_EQ(LReply.Body().size(), LCase.BodySize) << LCase.Request;
  }

  // Still waiting for the rest of their request: nothing has been answered or closed. The
  // served connections leave the list a moment after their client saw the close.
  EXPECT_TRUE(support::WaitUntil([&] { return LServer.ConnectionCount() == LStalled; }))
      << LServer.ConnectionCount() << " connections held of " << LStalled;
  LClients.clear();
  EXPECT_TRUE(support::WaitUntil([&] { return LServer.ConnectionCount() == 0; }))
      << LServer.ConnectionCount() << " connections left";
  stress::ExpectBackTo(LServer, LBefore);
}

}  // namespace
